#!/usr/bin/env bash
# The installer as whole processes under Wine, in one prefix with one persistent wineserver:
#   startup.version.empty   TolvStub.exe --silent --version against an empty mingw GUI program
#                           (speedup = empty's time / ours)
#   extract.512m.cp         extract-only of 512 MiB of packages against cp of the same files into
#                           the same prefix (speedup = cp's time / (ours - empty's)); also the
#                           installer's peak resident memory against payload + 16 MiB
#   extract.verified.512m.cp  the same with the container's package hashes, so every package is
#                           held and checked on disk as it is written (same formula)
#   extract.512m.rss        64 MiB over the installer's peak resident memory in those verified
#                           runs (the packages are read from the installer's file, so it stays
#                           flat whatever the payload)
#   extract.interactive.512m.cp  the verified extract-only run started interactively on a private
#                           Xvfb display with its progress window up, timed by interactive-run.exe
#                           from the start to the moment the window goes, the end of the
#                           extraction (same formula as extract.512m.cp)
#   install.silent.minimal  a silent install of a small MSI against a program that only calls
#                           MsiInstallProductW on it (speedup = minimal's time / ours)
# Each figure is the median of paired rounds (at least nine), ours and the peer taking turns,
# each round's speedup taken from its own pair: the extraction has a slow mode that users get
# too, which the best of several runs would hide, and a pair sees the same machine load. Each
# line ends with the number of processors the run had (cpus=), which the figures depend on.
#   stub-bench.sh WIN32_BIN_DIR TOLVPACK
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
bin=$(cd "${1:?usage: stub-bench.sh WIN32_BIN_DIR TOLVPACK}" && pwd)
tolvpack=${2:?usage: stub-bench.sh WIN32_BIN_DIR TOLVPACK}
tolvpack=$(cd "$(dirname "$tolvpack")" && pwd)/$(basename "$tolvpack") # used after the cd below
state=$(cd "$bin/.." && pwd)/wine
work=$(cd "$bin/.." && pwd)/stub-bench
rm -rf "$work"
mkdir -p "$work"

# The installers: four 128 MiB packages, and one small MSI.
for i in 0 1 2 3; do
    { printf 'MSCF'; head -c $(((128 << 20) - 4)) /dev/urandom; } >"$work/part$i.cab"
done
payload_kib=$((512 << 10))
(cd "$root/tests/packages" && wixl -o "$work/hello.msi" hello.wxs)
"$tolvpack" -q -o "$work/Small.exe" --stub "$bin/TolvStub.exe" "$work/hello.msi"

# The runner's template, then a prefix of our own kept for the whole run.
ZEMA_WINE_STATE=$state ZEMA_WINE_TIMEOUT=120 "$root/tools/wine-run" "$bin/empty-gui.exe"
prefix=$work/prefix
cp -al "$state/template-win64" "$prefix"
for reg in "$prefix"/*.reg; do cp --remove-destination "$state/template-win64/${reg##*/}" "$reg"; done
mkdir -p "$work/home" "$prefix/drive_c/bench"
export WINEPREFIX=$prefix WINEARCH=win64 HOME=$work/home WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
wineserver -p
trap 'wineserver -k 2>/dev/null; wineserver -w 2>/dev/null; rm -rf "$work"' EXIT
cd "$prefix/drive_c/bench"

# The installer with the package hash table the packer writes, and the same bytes with the
# table's resource name changed, so the installer finds no table: the two differ in nothing else.
"$tolvpack" -q -o "$work/BigV.exe" --stub "$bin/TolvStub.exe" "$work"/part{0,1,2,3}.cab
python3 - "$work/BigV.exe" "$work/Big.exe" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
# A name in the resource directory: its length in UTF-16 units, then the units.
name, other = "\x06HASHES".encode("utf-16-le"), "\x06HASHEZ".encode("utf-16-le")
assert data.count(name) == 1, "the hash table's name is not in the installer exactly once"
open(sys.argv[2], "wb").write(data.replace(name, other))
PY

# Microseconds one command takes; its output is dropped.
usec() {
    local t0 t1
    t0=$(date +%s%N)
    timeout 600 "$@" >/dev/null 2>&1 || true
    t1=$(date +%s%N)
    echo $(((t1 - t0) / 1000))
}
cpus=$(nproc)
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# The median over the rounds of peer / (ours - offset), from two lists of one time per round.
paired_median() {
    local peer=$1 ours=$2 offset=${3:-0}
    paste -d ' ' <(tr ' ' '\n' <<<"$peer") <(tr ' ' '\n' <<<"$ours") \
        | awk -v off="$offset" '{ printf "%.6f\n", $1 / ($2 - off) }' | median
}
bench_line() { awk -v id="$1" -v x="$2" -v t="$3" -v c="$cpus" \
    'BEGIN { printf "BENCH %s speedup=%.3f target=%s cpus=%d\n", id, x, t, c }'; }
rounds=9

wine "$bin/empty-gui.exe" >/dev/null 2>&1 # warm the server and the page cache
wine "$bin/TolvStub.exe" --silent --version >/dev/null 2>&1

empty=() ours=()
for _ in $(seq 41); do
    empty+=("$(usec wine "$bin/empty-gui.exe")")
    ours+=("$(usec wine "$bin/TolvStub.exe" --silent --version)")
done
t_empty=$(printf '%s\n' "${empty[@]}" | median)
t_version=$(printf '%s\n' "${ours[@]}" | median)
echo "startup: empty program ${t_empty} us, TolvStub.exe --silent --version ${t_version} us" \
    "(medians of ${#ours[@]})"
bench_line startup.version.empty "$(paired_median "${empty[*]}" "${ours[*]}")" 0.9

# Every timed run starts with nothing left to write back; one untimed run first maps the
# installer's pages in. The verified figure overlaps the checking threads (one fewer than the
# processors, two to four) with the writes, so it holds only with processors to spare: on three
# the run is bound by processor time (about 0.3 s of hashing and 0.1 s of comparing beside 0.15 s
# of writing), so the count is part of the record.
echo "extract: $cpus processors for this run"
# The rounds of one figure: "$@" (a command that prints its own microseconds) and cp of the
# same files in turns, each from an empty directory; fills ours and cps.
paired_rounds() {
    ours=() cps=()
    for _ in $(seq "$rounds"); do
        rm -rf x cp && sync
        ours+=("$("$@")")
        cmp -s "$work/part3.cab" x/part3.cab || echo "extract: part3.cab differs" >&2
        rm -rf x && mkdir cp && sync
        cps+=("$(usec cp "$work"/part{0,1,2,3}.cab cp/)")
    done
    rm -rf x cp
}
# A silent extract-only run of $1: its microseconds, its peak resident memory added to
# $work/rss-all.
silent_us() {
    local t0 t1
    t0=$(date +%s%N)
    /usr/bin/time -f '%M' -o "$work/rss" wine "$1" --silent --extract \
        --path 'C:\bench\x' >/dev/null 2>&1 || true
    t1=$(date +%s%N)
    tail -n 1 "$work/rss" >>"$work/rss-all"
    echo $(((t1 - t0) / 1000))
}
extract_figure() {
    local exe=$1 id=$2 target=$3
    wine "$exe" --silent --extract --path 'C:\bench\x' >/dev/null 2>&1
    : >"$work/rss-all"
    paired_rounds silent_us "$exe"
    local rss_max
    rss_max=$(sort -n "$work/rss-all" | tail -n 1)
    echo "$id runs (us): ${ours[*]}; cp runs: ${cps[*]}"
    local t_extract t_cp
    t_extract=$(printf '%s\n' "${ours[@]}" | median)
    t_cp=$(printf '%s\n' "${cps[@]}" | median)
    echo "$id: 512 MiB in ${t_extract} us (process start ${t_empty} us), cp ${t_cp} us (medians)"
    echo "$id: peak resident ${rss_max} KiB (payload ${payload_kib} KiB)"
    bench_line "$id" "$(paired_median "${cps[*]}" "${ours[*]}" "$t_empty")" "$target"
    last_rss_max=$rss_max
}
extract_figure "$work/Big.exe" extract.512m.cp 0.83
extract_figure "$work/BigV.exe" extract.verified.512m.cp 0.8
bench_line extract.512m.rss "$(awk -v r="$last_rss_max" 'BEGIN { print 65536 / r }')" 1.0

# The same verified extraction as a person starts it: interactive, on a display of its own (the
# prefix's windows are unmanaged, so a closed box costs no wait), with the progress window up.
# Here 512 MiB take less than the half second after which the installer shows the window, so the
# run is the installer built to show it at once (TolvStubWindowNow.exe, otherwise the same).
# interactive-run.exe times each run from its start to the moment the window goes, which is when
# the extraction has ended (the closing box after it is not timed).
"$tolvpack" -q -o "$work/BigW.exe" --stub "$bin/TolvStubWindowNow.exe" "$work"/part{0,1,2,3}.cab
displayfd=$work/displayfd
Xvfb -displayfd 7 -screen 0 1280x1024x24 -nolisten tcp 7>"$displayfd" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wineserver -k 2>/dev/null; wineserver -w 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s "$displayfd" ] && break; sleep 0.1; done
[ -s "$displayfd" ] || echo "extract.interactive.512m.cp: Xvfb did not start" >&2
interactive_us() {
    local out
    # A run that fails is said below, not the end of the bench.
    out=$(DISPLAY=:$(head -n1 "$displayfd") timeout 600 wine "$bin/interactive-run.exe" "$@" \
        2>/dev/null | tr -d '\r') || true
    case "$out" in
    *"window=1"*) echo up >>"$work/windows" ;;
    *"window=0"*) ;;
    *) echo "extract.interactive.512m.cp: the run failed: $out" >&2 ;;
    esac
    sed -n 's/^interactive-run: \([0-9]*\) us.*/\1/p' <<<"$out"
}
interactive_us "$work/BigW.exe" --extract --path 'C:\bench\x' >/dev/null
: >"$work/windows"
paired_rounds interactive_us "$work/BigW.exe" --extract --path 'C:\bench\x'
echo "extract.interactive.512m.cp runs (us): ${ours[*]}; cp runs: ${cps[*]}"
echo "extract.interactive.512m.cp: the progress window was up in $(wc -l <"$work/windows")" \
    "of $rounds runs"
bench_line extract.interactive.512m.cp "$(paired_median "${cps[*]}" "${ours[*]}" "$t_empty")" 0.8
# The figure is only worth something if the packages were checked: packages in another order
# than the table's are refused.
python3 - "$work/BigV.exe" "$work/BigX.exe" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
# The first package's first digest byte, flipped: the hash table follows its 20-byte header.
head = b"tolv$sha256\0\x01\0\0\0\x04\0\0\0"
at = data.rfind(head)
assert at >= 0, "no hash table"
data[at + len(head)] ^= 0xFF
open(sys.argv[2], "wb").write(data)
PY
if wine "$work/BigX.exe" --silent --extract --path 'C:\bench\x' >/dev/null 2>&1; then
    echo "extract.verified.512m.cp: a package that does not match its hash was not refused" >&2
    exit 1
fi
rm -rf x "$work/BigX.exe"

ours=() minimal=()
msi='Z:'$(tr / '\\' <<<"$work/hello.msi")
for _ in $(seq "$rounds"); do
    ours+=("$(usec wine "$work/Small.exe" --silent)")
    wine "$bin/msi-minimal.exe" remove "$msi" >/dev/null 2>&1 || true
    minimal+=("$(usec wine "$bin/msi-minimal.exe" install "$msi")")
    wine "$bin/msi-minimal.exe" remove "$msi" >/dev/null 2>&1 || true
done
t_install=$(printf '%s\n' "${ours[@]}" | median)
t_minimal=$(printf '%s\n' "${minimal[@]}" | median)
echo "install: TolvSetup.exe --silent ${t_install} us, MsiInstallProductW alone ${t_minimal} us" \
    "(medians of $rounds)"
bench_line install.silent.minimal "$(paired_median "${minimal[*]}" "${ours[*]}")" 0.9

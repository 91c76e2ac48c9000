#!/usr/bin/env bash
# The installer as whole processes under Wine, in one prefix with one persistent wineserver:
#   startup.version.empty   TolvStub.exe --silent --version against an empty mingw GUI program
#                           (speedup = empty's time / ours)
#   extract.512m.cp         extract-only of 512 MiB of packages against cp of the same files into
#                           the same prefix (speedup = cp's time / (ours - empty's)); also the
#                           installer's peak resident memory against payload + 16 MiB
#   install.silent.minimal  a silent install of a small MSI against a program that only calls
#                           MsiInstallProductW on it (speedup = minimal's time / ours)
# Each time is the best of several runs: on a shared machine other work only ever adds to a
# run, and the same rule holds for the peers.
#   stub-bench.sh WIN32_BIN_DIR TOLVPACK
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
bin=$(cd "${1:?usage: stub-bench.sh WIN32_BIN_DIR TOLVPACK}" && pwd)
tolvpack=${2:?usage: stub-bench.sh WIN32_BIN_DIR TOLVPACK}
state=$(cd "$bin/.." && pwd)/wine
work=$(cd "$bin/.." && pwd)/stub-bench
rm -rf "$work"
mkdir -p "$work"

# The installers: four 128 MiB packages, and one small MSI.
for i in 0 1 2 3; do
    { printf 'MSCF'; head -c $(((128 << 20) - 4)) /dev/urandom; } >"$work/part$i.cab"
done
payload_kib=$((512 << 10))
"$tolvpack" -q -o "$work/Big.exe" --stub "$bin/TolvStub.exe" "$work"/part{0,1,2,3}.cab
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

# Microseconds one command takes; its output is dropped.
usec() {
    local t0 t1
    t0=$(date +%s%N)
    timeout 600 "$@" >/dev/null 2>&1 || true
    t1=$(date +%s%N)
    echo $(((t1 - t0) / 1000))
}
best() { sort -n | head -n 1; }
bench_line() { awk -v id="$1" -v p="$2" -v o="$3" -v t="$4" \
    'BEGIN { printf "BENCH %s speedup=%.3f target=%s\n", id, p / o, t }'; }

wine "$bin/empty-gui.exe" >/dev/null 2>&1 # warm the server and the page cache
wine "$bin/TolvStub.exe" --silent --version >/dev/null 2>&1

empty=() ours=()
for _ in $(seq 41); do
    empty+=("$(usec wine "$bin/empty-gui.exe")")
    ours+=("$(usec wine "$bin/TolvStub.exe" --silent --version)")
done
t_empty=$(printf '%s\n' "${empty[@]}" | best)
t_version=$(printf '%s\n' "${ours[@]}" | best)
echo "startup: empty program ${t_empty} us, TolvStub.exe --silent --version ${t_version} us"
bench_line startup.version.empty "$t_empty" "$t_version" 0.87

# Every timed run starts with nothing left to write back; one untimed run first maps the
# installer's pages in.
wine "$work/Big.exe" --silent --extract --path 'C:\bench\x' >/dev/null 2>&1
ours=() cps=() rss_max=0
for _ in 1 2 3 4 5; do
    rm -rf x cp && sync
    t0=$(date +%s%N)
    /usr/bin/time -f '%M' -o "$work/rss" wine "$work/Big.exe" --silent --extract \
        --path 'C:\bench\x' >/dev/null 2>&1 || true
    t1=$(date +%s%N)
    ours+=($(((t1 - t0) / 1000)))
    rss=$(tail -n 1 "$work/rss")
    [ "$rss" -gt "$rss_max" ] && rss_max=$rss
    cmp -s "$work/part3.cab" x/part3.cab || echo "extract: part3.cab differs" >&2
    rm -rf x && mkdir cp && sync
    cps+=("$(usec cp "$work"/part{0,1,2,3}.cab cp/)")
done
rm -rf x cp
echo "extract runs (us): ${ours[*]}; cp runs: ${cps[*]}"
t_extract=$(printf '%s\n' "${ours[@]}" | best)
t_cp=$(printf '%s\n' "${cps[@]}" | best)
echo "extract: 512 MiB in ${t_extract} us (process start ${t_empty} us), cp ${t_cp} us"
echo "extract: peak resident ${rss_max} KiB, limit $((payload_kib + (16 << 10))) KiB (payload + 16 MiB)"
bench_line extract.512m.cp "$t_cp" "$((t_extract - t_empty))" 0.83

ours=() minimal=()
msi='Z:'$(tr / '\\' <<<"$work/hello.msi")
for _ in 1 2 3 4 5 6 7; do
    ours+=("$(usec wine "$work/Small.exe" --silent)")
    wine "$bin/msi-minimal.exe" remove "$msi" >/dev/null 2>&1 || true
    minimal+=("$(usec wine "$bin/msi-minimal.exe" install "$msi")")
    wine "$bin/msi-minimal.exe" remove "$msi" >/dev/null 2>&1 || true
done
t_install=$(printf '%s\n' "${ours[@]}" | best)
t_minimal=$(printf '%s\n' "${minimal[@]}" | best)
echo "install: TolvSetup.exe --silent ${t_install} us, MsiInstallProductW alone ${t_minimal} us"
bench_line install.silent.minimal "$t_minimal" "$t_install" 0.9

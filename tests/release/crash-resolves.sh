#!/usr/bin/env bash
# A program built like the release stub crashes; its crash report's exception address, resolved
# with the separate debug file, names the function and the line that crashed.
#   crash-resolves.sh crash-probe.exe RESOLVE_CRASH WINE_RUN OUT_DIR
set -u
probe=${1:?usage: crash-resolves.sh crash-probe.exe RESOLVE_CRASH WINE_RUN OUT_DIR}
resolve=${2:?}
winerun=${3:?}
out=${4:?}
here=$(cd "$(dirname "$0")" && pwd)
fail() { # A packed installer carries another name than its stub: the report's program is the image.
sed 's/crash-probe\.exe/TolvSetup.exe/g' "$out/report.txt" >"$out/renamed.txt"
"$resolve" "$probe.debug" "$out/renamed.txt" | sed 's/TolvSetup\.exe/crash-probe.exe/' \
    | cmp -s - "$out/resolved.txt" || fail "the report of a renamed program resolves differently"
echo "crash-resolves: $*" >&2; exit 1; }

rm -rf "$out"
mkdir -p "$out"
[ -f "$probe.debug" ] || fail "no debug file beside $probe"
i686-w64-mingw32-objdump -h "$probe" 2>/dev/null | grep -q '\.debug_info' && fail "$probe is not stripped"
"$winerun" "$probe" 2>"$out/report.txt" >/dev/null
rc=$?
# STATUS_ACCESS_VIOLATION (0xC0000005): Wine passes on the low 8 bits.
[ "$rc" -eq 5 ] || fail "the probe ended with $rc, not the access violation's 5"
grep -q '^Xcpt PC' "$out/report.txt" || fail "no exception address in the report: $(head -c 2000 "$out/report.txt")"
"$resolve" "$probe.debug" "$out/report.txt" >"$out/resolved.txt" || fail "resolve-crash failed"
line=$(grep -n 'piTarget = 42' "$here/crash-probe.cpp" | cut -d: -f1)
grep -A1 '^Xcpt PC' "$out/resolved.txt" | tail -n 1 >"$out/pc.txt"
grep -qx "    crashProbeFault at /tolvstub/tests/release/crash-probe.cpp:$line" "$out/pc.txt" \
    || fail "the exception address resolves to '$(cat "$out/pc.txt")', not crash-probe.cpp:$line"
grep -q '    main at /tolvstub/tests/release/crash-probe.cpp:' "$out/resolved.txt" \
    || fail "no return address on the stack resolves to main: $(cat "$out/resolved.txt")"
echo "crash-resolves: $(grep -A1 '^Xcpt PC' "$out/resolved.txt" | tr -s ' ' | tr '\n' ' ')"

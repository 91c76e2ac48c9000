#!/usr/bin/env bash
# The Windows build of the packer, run under Wine, packs the same bytes as the native one from
# the same inputs, and lists them.
#   tolvpack-exe-test.sh tolvpack.exe TOLVPACK STUB.exe PACKAGE_DIR OUT_DIR
set -u
exe=${1:?usage: tolvpack-exe-test.sh tolvpack.exe TOLVPACK STUB PACKAGE_DIR OUT_DIR}
native=${2:?}
stub=${3:?}
pkgs=${4:?}
out=${5:?}
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "tolvpack-exe-test: $*" >&2; exit 1; }
# Wine shows the host's files under drive Z:; cmd wants backslashes in a program's path.
win() {
    local p
    p="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
    printf 'Z:%s' "${p//\//\\}"
}

rm -rf "$out"
mkdir -p "$out"
# The product named on the command line: the Windows packer reads no package facts, so only
# then are both version blocks the same.
product=(--product-name "Tolvane Test" --product-version 1.2.3)
"$native" -q -o "$out/native.exe" "${product[@]}" --stub "$stub" "$pkgs/hello.msi" \
    "x86:$pkgs/data1.cab" 2>"$out/native.err" || fail "the native packer failed: $(cat "$out/native.err")"
# One Wine start: pack onto a first output (so the second run replaces a file, as Windows
# renames differently from POSIX), pack again, then list what was packed.
pack="\"$(win "$exe")\" -q --product-name \"Tolvane Test\" --product-version 1.2.3 -o \"$(win "$out")\\wine.exe\" --stub \"$(win "$stub")\" \"$(win "$pkgs/hello.msi")\" \"x86:$(win "$pkgs/data1.cab")\""
cat >"$out/run.cmd" <<EOC
@"$(win "$exe")" -q -o "$(win "$out")\\wine.exe" --stub "$(win "$stub")" "$(win "$pkgs/data1.cab")"
@if errorlevel 1 exit /b 1
@$pack
@if errorlevel 1 exit /b 1
@"$(win "$exe")" --list "$(win "$out")\\wine.exe"
EOC
"$here/../../tools/wine-run" cmd /c "$(win "$out/run.cmd")" >"$out/list.txt" 2>&1 \
    || fail "tolvpack.exe failed: $(cat "$out/list.txt")"
cmp "$out/native.exe" "$out/wine.exe" || fail "tolvpack.exe packed other bytes than tolvpack"
grep -Eq "^  1  x86    data1\.cab  BIN_01 +117  [0-9a-f]{64}  ok" "$out/list.txt" \
    || fail "unexpected listing: $(cat "$out/list.txt")"
grep -qx "product facts: not read (this tolvpack is built without libmsi and libgcab)" \
    <(tr -d '\r' <"$out/list.txt") || fail "the listing does not say it read no facts: $(cat "$out/list.txt")"
grep -q "^product (version block): Tolvane Test 1.2.3 (fixed 1.2.3.0)" <(tr -d '\r' <"$out/list.txt") \
    || fail "the listing shows no product: $(cat "$out/list.txt")"
echo "tolvpack-exe-test: same bytes from both packers"

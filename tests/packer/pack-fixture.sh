#!/usr/bin/env bash
# Packs the installers the Windows-side packer tests read, with the native packer, and checks
# what can be checked from Linux: objdump accepts the output, the same inputs give the same
# bytes, signing works after packing, a signed stub is refused.
#   pack-fixture.sh TOLVPACK STUB.exe PACKAGE_DIR OUT_DIR OBJDUMP
# Writes into OUT_DIR (made afresh):
#   packed.exe   hello.msi (any), amd64:extcab.msi, x86:data1.cab
#   starts.exe   data1.cab only: an installer that has nothing to install
#   many.exe     101 packages many/p000.cab .. many/p100.cab
#   signed.exe   packed.exe signed with a throwaway key (made here, never kept)
set -u
tolvpack=${1:?usage: pack-fixture.sh TOLVPACK STUB PACKAGE_DIR OUT_DIR OBJDUMP}
stub=${2:?}
pkgs=${3:?}
out=${4:?}
objdump=${5:?}
fail() { echo "pack-fixture: $*" >&2; exit 1; }

rm -rf "$out"
mkdir -p "$out/many" "$out/key"

"$tolvpack" -q -o "$out/packed.exe" --stub "$stub" "$pkgs/hello.msi" "amd64:$pkgs/extcab.msi" \
    "x86:$pkgs/data1.cab" || fail "packing packed.exe failed"
"$tolvpack" -q -o "$out/again.exe" --stub "$stub" "$pkgs/hello.msi" "amd64:$pkgs/extcab.msi" \
    "x86:$pkgs/data1.cab" || fail "packing again.exe failed"
cmp -s "$out/packed.exe" "$out/again.exe" || fail "two runs on the same inputs differ"
rm -f "$out/again.exe"
"$tolvpack" -q -o "$out/starts.exe" --stub "$stub" "$pkgs/data1.cab" || fail "packing starts.exe"

args=()
for i in $(seq 0 100); do
    f=$(printf '%s/many/p%03d.cab' "$out" "$i")
    # Distinct bytes and sizes per package, odd ones included.
    head -c $((i * 37 + 1)) /dev/zero | tr '\0' "$(printf '\\%03o' $((i % 200 + 32)))" >"$f"
    args+=("$f")
done
"$tolvpack" -q -o "$out/many.exe" --stub "$stub" "${args[@]}" || fail "packing many.exe failed"

for exe in packed.exe many.exe; do
    "$objdump" -p "$out/$exe" >/dev/null || fail "objdump rejects $exe"
    "$tolvpack" --list "$out/$exe" >"$out/$exe.list" || fail "--list fails on $exe"
done
grep -q '^100  any    p100.cab  BIN_100  3701  ' "$out/many.exe.list" \
    || fail "many.exe lists no package 100: $(tail -n 1 "$out/many.exe.list")"

# Signing after packing: a throwaway key and certificate, valid for a day.
openssl req -x509 -newkey rsa:2048 -nodes -subj "/CN=Tolvane Test Signer" -days 1 \
    -keyout "$out/key/test.key" -out "$out/key/test.crt" >/dev/null 2>&1 \
    || fail "openssl could not make a test certificate"
osslsigncode sign -certs "$out/key/test.crt" -key "$out/key/test.key" -n "Tolvane Installer" \
    -in "$out/packed.exe" -out "$out/signed.exe" >"$out/sign.log" 2>&1 \
    || fail "osslsigncode sign failed: $(cat "$out/sign.log")"
osslsigncode verify -CAfile "$out/key/test.crt" -in "$out/signed.exe" >"$out/verify.log" 2>&1 \
    || fail "osslsigncode verify rejects the signed installer: $(tail -n 5 "$out/verify.log")"
rm -rf "$out/key"
"$tolvpack" --list "$out/signed.exe" >/dev/null || fail "--list fails on the signed installer"
if "$tolvpack" -q -o "$out/resigned.exe" --stub "$out/signed.exe" "$pkgs/hello.msi" \
        2>"$out/refused.txt"; then
    fail "a signed stub was packed"
fi
grep -q "sign after packing" "$out/refused.txt" || fail "unexpected refusal: $(cat "$out/refused.txt")"
[ ! -e "$out/resigned.exe" ] || fail "a refused run left its output"
echo "pack-fixture: packed, listed, signed and verified"

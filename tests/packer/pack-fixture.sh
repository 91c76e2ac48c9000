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
#   renamed.exe  hello.msi twice, as X86:hello.msi and x64: --name hello64.msi
#   damaged.exe  packed.exe with one byte of hello.msi's data flipped
set -u
tolvpack=${1:?usage: pack-fixture.sh TOLVPACK STUB PACKAGE_DIR OUT_DIR OBJDUMP}
stub=${2:?}
pkgs=${3:?}
out=${4:?}
objdump=${5:?}
fail() { echo "pack-fixture: $*" >&2; exit 1; }
# The stub of the win32 build carries its debug sections, which tolvpack warns about once per
# run; every other line still counts.
others() { grep -v "of debug sections: ship installers packed on the release stub$" "$1"; }

rm -rf "$out"
mkdir -p "$out/many" "$out/key"

"$tolvpack" -q -o "$out/packed.exe" --stub "$stub" "$pkgs/hello.msi" "amd64:$pkgs/extcab.msi" \
    "x86:$pkgs/data1.cab" || fail "packing packed.exe failed"
"$tolvpack" -q -o "$out/again.exe" --stub "$stub" "$pkgs/hello.msi" "amd64:$pkgs/extcab.msi" \
    "x86:$pkgs/data1.cab" || fail "packing again.exe failed"
cmp -s "$out/packed.exe" "$out/again.exe" || fail "two runs on the same inputs differ"
rm -f "$out/again.exe"
"$tolvpack" -q -o "$out/starts.exe" --stub "$stub" "$pkgs/data1.cab" 2>"$out/starts.err" \
    || fail "packing starts.exe"
grep -qx 'tolvpack: warning: no package would be installed on any Windows (no .msi)' \
    "$out/starts.err" || fail "no warning for an installer without an .msi: $(cat "$out/starts.err")"

# One MSI under two names, for the two Windows, with the architecture words in other cases; it
# installs on both, so no warning. Then one for 64-bit Windows only, which warns.
"$tolvpack" -q -o "$out/renamed.exe" --stub "$stub" "X86:$pkgs/hello.msi" --name hello64.msi \
    "x64:$pkgs/hello.msi" 2>"$out/renamed.err" || fail "packing renamed.exe: $(cat "$out/renamed.err")"
[ -z "$(others "$out/renamed.err")" ] || fail "packing renamed.exe said: $(cat "$out/renamed.err")"
"$tolvpack" -q -o "$out/only64.exe" --stub "$stub" "AMD64:$pkgs/hello.msi" 2>"$out/only64.err" \
    || fail "packing only64.exe failed"
grep -qx 'tolvpack: warning: no package would be installed on 32-bit Windows (every .msi is amd64:)' \
    "$out/only64.err" || fail "no 32-bit warning: $(cat "$out/only64.err")"
rm -f "$out/only64.exe"

# Progress is for a terminal: a payload large enough to show it (64 MiB and more) packed with
# standard error to a file leaves that file empty.
# A real package padded to 65 MiB: its database is read where it lies, the padding is only copied.
{ cat "$pkgs/hello.msi"; head -c $((65 << 20)) /dev/zero; } >"$out/big.msi"
"$tolvpack" -o "$out/big.exe" --stub "$stub" "$out/big.msi" 2>"$out/big.err" \
    || fail "packing big.exe: $(cat "$out/big.err")"
[ -z "$(others "$out/big.err")" ] || fail "progress or a message on a file: $(head -c 200 "$out/big.err")"
rm -f "$out/big.msi" "$out/big.exe"

# The JSON listing, read back by a JSON reader: every fact of every package, the hashes checked.
"$tolvpack" --list --json "$out/renamed.exe" >"$out/renamed.json" || fail "--list --json fails"
python3 - "$out/renamed.json" "$pkgs/hello.msi" <<'EOF_PY' || fail "renamed.json: $(cat "$out/renamed.json")"
import hashlib, json, sys
doc = json.load(open(sys.argv[1], encoding="utf-8"))
data = open(sys.argv[2], "rb").read()
want = [(0, "x86", "hello.msi", "BIN_00"), (1, "amd64", "hello64.msi", "BIN_01")]
assert doc["container"] and doc["hashes"] and doc["format"] == 1 and doc["problems"] == [], doc
assert doc["stub_version"].count(".") == 3 and doc["package_count"] == 2, doc
got = [(p["index"], p["arch"], p["target"], p["resource"]) for p in doc["packages"]]
assert got == want, got
for p in doc["packages"]:
    assert p["size"] == len(data) and p["sha256"] == hashlib.sha256(data).hexdigest(), p
    assert p["hash_check"] == "ok", p
EOF_PY
# Without a hash table (renamed away, as in a container of an older packer) nothing is checked:
# null, not a string.
python3 - "$out/renamed.exe" "$out/nohashes.exe" <<'EOF_PY' || fail "cannot rename HASHES away"
import sys
data = open(sys.argv[1], "rb").read()
# The resource directory's name: a 16-bit length, then UTF-16 (the stub's code has it too).
name = b"\x06\x00" + "HASHES".encode("utf-16-le")
assert data.count(name) == 1, data.count(name)
open(sys.argv[2], "wb").write(data.replace(name, b"\x06\x00" + "HASHEX".encode("utf-16-le")))
EOF_PY
"$tolvpack" --list --json "$out/nohashes.exe" >"$out/nohashes.json" || fail "--list --json fails without hashes"
python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); assert not d["hashes"] and [p["hash_check"] for p in d["packages"]] == [None, None], d' \
    "$out/nohashes.json" || fail "nohashes.json: $(cat "$out/nohashes.json")"

args=()
for i in $(seq 0 100); do
    f=$(printf '%s/many/p%03d.cab' "$out" "$i")
    # Distinct bytes and sizes per package, odd ones included, after the cabinet signature the
    # packer checks.
    { printf 'MSCF'; head -c $((i * 37 + 1)) /dev/zero | tr '\0' "$(printf '\\%03o' $((i % 200 + 32)))"; } >"$f"
    args+=("$f")
done
"$tolvpack" -q -o "$out/many.exe" --stub "$stub" "${args[@]}" || fail "packing many.exe failed"

for exe in packed.exe many.exe; do
    "$objdump" -p "$out/$exe" >/dev/null || fail "objdump rejects $exe"
    "$tolvpack" --list "$out/$exe" >"$out/$exe.list" || fail "--list fails on $exe"
done
grep -Eq '^100  any    p100\.cab  BIN_100 +3705  [0-9a-f]{64}  ok$' "$out/many.exe.list" \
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
# A byte of a package changed after packing: --list names it DAMAGED and fails, in both forms.
python3 - "$out/packed.exe" "$pkgs/hello.msi" "$out/damaged.exe" <<'EOF_PY' || fail "cannot damage"
import sys
exe = bytearray(open(sys.argv[1], "rb").read())
at = exe.find(open(sys.argv[2], "rb").read())
assert at > 0
exe[at + 1000] ^= 0x01
open(sys.argv[3], "wb").write(exe)
EOF_PY
if "$tolvpack" --list "$out/damaged.exe" >"$out/damaged.list" 2>"$out/damaged.err"; then
    fail "--list passes a damaged package"
fi
grep -Eq '^  0  any +hello\.msi .*  DAMAGED$' "$out/damaged.list" \
    || fail "no DAMAGED row: $(cat "$out/damaged.list")"
grep -Eq '^  1  amd64 +extcab\.msi .*  ok$' "$out/damaged.list" \
    || fail "the undamaged package is not ok: $(cat "$out/damaged.list")"
[ "$(wc -l <"$out/damaged.err")" -eq 1 ] && grep -q "package 0 (hello.msi) is DAMAGED" "$out/damaged.err" \
    || fail "unexpected message: $(cat "$out/damaged.err")"
"$tolvpack" --list --json "$out/damaged.exe" >"$out/damaged.json" && fail "--list --json passes it"
python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); assert [p["hash_check"] for p in d["packages"]] == ["DAMAGED", "ok", "ok"], d' \
    "$out/damaged.json" || fail "damaged.json: $(cat "$out/damaged.json")"
echo "pack-fixture: packed, listed, signed and verified"

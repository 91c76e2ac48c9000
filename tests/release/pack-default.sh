#!/usr/bin/env bash
# Packs the test packages with tolvpack's default stub into OUT_DIR/TolvSetup.exe, checks that
# the default is STUB (the same bytes as packing with --stub STUB), and lists and checks it.
#   pack-default.sh TOLVPACK STUB PACKAGE_DIR OUT_DIR
set -u
tolvpack=${1:?usage: pack-default.sh TOLVPACK STUB PACKAGE_DIR OUT_DIR}
stub=${2:?}
pkgs=${3:?}
out=${4:?}
fail() { echo "pack-default: $*" >&2; exit 1; }

packages=("$pkgs/hello.msi" "amd64:$pkgs/extcab.msi" "$pkgs/data1.cab")
mkdir -p "$out"
"$tolvpack" -q -o "$out/TolvSetup.exe" "${packages[@]}" || fail "packing with the default stub failed"
"$tolvpack" -q -o "$out/given.exe" --stub "$stub" "${packages[@]}" || fail "packing with --stub failed"
cmp -s "$out/TolvSetup.exe" "$out/given.exe" || fail "the default stub is not $stub"
"$tolvpack" --list "$out/TolvSetup.exe" >"$out/list.txt" 2>&1 || fail "--list: $(cat "$out/list.txt")"
for name in hello.msi extcab.msi data1.cab; do
    grep -q "$name" "$out/list.txt" || fail "--list does not show $name: $(cat "$out/list.txt")"
done
! grep -q DAMAGED "$out/list.txt" || fail "--list finds a damaged package: $(cat "$out/list.txt")"

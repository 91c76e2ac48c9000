#!/usr/bin/env bash
# tolvpack's default stub is the release stub, and an installer packed on it installs silently.
#   packed-installs.sh TOLVPACK RELEASE_STUB PACKAGE_DIR OUT_DIR WINE_RUN
set -u
tolvpack=${1:?usage: packed-installs.sh TOLVPACK RELEASE_STUB PACKAGE_DIR OUT_DIR WINE_RUN}
stub=${2:?}
pkgs=${3:?}
out=${4:?}
winerun=${5:?}
fail() { echo "packed-installs: $*" >&2; exit 1; }

rm -rf "$out"
"$(dirname "$0")/pack-default.sh" "$tolvpack" "$stub" "$pkgs" "$out" || exit 1

"$winerun" "$out/TolvSetup.exe" --silent >"$out/stdout.txt" 2>"$out/stderr.txt"
rc=$?
[ "$rc" -eq 0 ] || fail "the silent install ended with $rc: $(cat "$out/stderr.txt")"
[ -s "$out/stderr.txt" ] && fail "the silent install wrote errors: $(cat "$out/stderr.txt")"
echo "packed-installs: $(stat -c %s "$stub")-byte release stub packed by default, installed silently"

#!/usr/bin/env bash
# The Debian package unpacked into a temporary root: lintian finds nothing, it carries its
# copyright and changelog and depends on the libraries it links; its tolvpack packs an
# installer onto the stub it carries (found by default), lists and checks it; the image checks
# hold for what it packed, and its manual page describes its options.
#   deb-test.sh tolvpack_*.deb PACKAGE_DIR
set -u
deb=${1:?usage: deb-test.sh DEB PACKAGE_DIR}
pkgs=${2:?usage: deb-test.sh DEB PACKAGE_DIR}
here=$(cd "$(dirname "$0")" && pwd)
src=$here/../..
root=$(mktemp -d "${TMPDIR:-/tmp}/tolv-deb.XXXXXX")
trap 'rm -rf "$root"' EXIT
fail() { echo "deb-test: $*" >&2; exit 1; }

dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x failed"
tolvpack=$root/usr/bin/tolvpack
stub=$root/usr/share/tolvpack/TolvStub.exe
for f in "$tolvpack" "$stub" "$stub.debug" "$root/usr/share/man/man1/tolvpack.1.gz"; do
    [ -f "$f" ] || fail "the package has no ${f#"$root"}"
done
# The distribution's own checks: nothing but the overrides the package carries, justified there.
lintian --fail-on error,warning "$deb" >"$root/lintian.txt" 2>"$root/lintian.err" \
    || fail "lintian: $(cat "$root/lintian.txt" "$root/lintian.err")"
[ ! -s "$root/lintian.txt" ] || fail "lintian: $(cat "$root/lintian.txt")"
for f in copyright changelog.gz; do
    [ -f "$root/usr/share/doc/tolvpack/$f" ] || fail "the package has no /usr/share/doc/tolvpack/$f"
done
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libmsi0 libgcab-1.0-0 libglib2.0-0; do
    grep -q "$lib" <<<"$depends" || fail "Depends does not name $lib: $depends"
done
version=$(dpkg-deb -f "$deb" Version)
"$tolvpack" --version | grep -qx "tolvpack $version" || fail "tolvpack --version is not $version"

out=$root/out
"$here/pack-default.sh" "$tolvpack" "$stub" "$pkgs" "$out" || exit 1
"$src/tests/stub/check-image.sh" i686-w64-mingw32-objdump "$out/TolvSetup.exe" python3 \
    "$src/cmake/pe-load-config.py" >"$out/image.txt" || fail "$(cat "$out/image.txt")"
"$here/man-page.sh" "$tolvpack" "$root/usr/share/man/man1/tolvpack.1.gz" || fail "manual page"
echo "deb-test: $(basename "$deb"): packed $(stat -c %s "$out/TolvSetup.exe") bytes on the" \
    "$(stat -c %s "$stub")-byte stub, listed and checked"

#!/usr/bin/env bash
# Checks the installer image from outside: a PE32 GUI program for Intel 80386, sections aligned
# to pages in the file, large-address-aware, load-time imports from KERNEL32, ntdll and msvcrt
# only (every other system library is bound on first use), and a load configuration whose
# DependentLoadFlags are LOAD_LIBRARY_SEARCH_SYSTEM32 with a correct image checksum.
#   check-image.sh OBJDUMP TolvStub.exe PYTHON pe-load-config.py
set -u
objdump=${1:?usage: check-image.sh OBJDUMP EXE}
exe=${2:?usage: check-image.sh OBJDUMP EXE PYTHON LOADCONFIG}
python=${3:?usage: check-image.sh OBJDUMP EXE PYTHON LOADCONFIG}
loadconfig=${4:?usage: check-image.sh OBJDUMP EXE PYTHON LOADCONFIG}
fail=0
bad() { echo "check-image: $*"; fail=1; }

kind=$(file -b "$exe")
case "$kind" in
"PE32 executable (GUI) Intel 80386"*) ;;
*) bad "not a PE32 GUI Intel 80386 executable: $kind" ;;
esac

headers=$("$objdump" -p "$exe") || { echo "check-image: objdump failed"; exit 1; }
align=$(awk '$1 == "FileAlignment" { print $2 }' <<<"$headers")
[ "$((16#${align:-0}))" -eq 4096 ] || bad "file alignment is 0x$align, not 0x1000"

# The 32-bit process gets 4 GiB of address space on 64-bit Windows only when the image says so.
grep -q "large address aware" <<<"$headers" || bad "not large-address-aware"

dlls=$(awk '/DLL Name:/ { print $3 }' <<<"$headers" | sort -fu)
[ -n "$dlls" ] || bad "no import table found"
while read -r dll; do
    [ -n "$dll" ] || continue
    case "${dll,,}" in
    kernel32.dll | ntdll.dll | msvcrt.dll) ;;
    *) bad "imports $dll at load time" ;;
    esac
done <<<"$dlls"

lcfg=$("$python" "$loadconfig" check "$exe") || bad "load configuration: $lcfg"
case "$lcfg" in
"size=72 dependent_load_flags=0x800 checksum=ok") ;;
*) bad "load configuration: $lcfg" ;;
esac

[ "$fail" -eq 0 ] && echo "check-image: $(basename "$exe"): $kind; imports:" $dlls"; $lcfg"
exit "$fail"

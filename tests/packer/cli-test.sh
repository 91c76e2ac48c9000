#!/usr/bin/env bash
# tolvpack's command line: help and version, and misuse answered with one line naming the
# offending argument, exit code 1 and no output file.
#   cli-test.sh TOLVPACK WORK_DIR
set -u
tolvpack=${1:?usage: cli-test.sh TOLVPACK WORK_DIR}
work=${2:?}
tolvpack=$(cd "$(dirname "$tolvpack")" && pwd)/$(basename "$tolvpack")
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1
printf 'not an image' >notpe.exe
printf '\320\317\021\340\241\261\032\341 a compound file' >a.msi # the signature the packer checks
failed=0
bad() { echo "cli-test: $*"; failed=1; }

"$tolvpack" --help | grep -q '^Usage: tolvpack -o OUT.exe' || bad "--help"
"$tolvpack" --version | grep -qx 'tolvpack [0-9.]*' || bad "--version"

# expected text in the message | arguments
while IFS='|' read -r want args; do
    [ -n "$want" ] || continue
    eval "set -- $args"
    "$tolvpack" "$@" >stdout.txt 2>stderr.txt
    rc=$?
    [ "$rc" -eq 1 ] || bad "$args: exit code $rc, not 1"
    [ "$(wc -l <stderr.txt)" -eq 1 ] || bad "$args: not one line: $(cat stderr.txt)"
    grep -qF -- "$want" stderr.txt || bad "$args: '$want' not in: $(cat stderr.txt)"
    [ ! -e out.exe ] || bad "$args: left out.exe"
    rm -f out.exe
done <<'EOF_CASES'
no output file|a.msi
'--frobnicate': unknown option|-o out.exe --frobnicate a.msi
'-o' needs a file name|-o
'--stub' needs a file name|-o out.exe a.msi --stub
'nostub.exe': cannot read|-o out.exe --stub nostub.exe a.msi
'notpe.exe': not a usable stub: not a PE image|-o out.exe --stub notpe.exe a.msi
'b.msi': cannot read|-o out.exe --stub notpe.exe a.msi b.msi
--list takes one installer|--list notpe.exe -o out.exe
'notpe.exe': not a PE image|--list notpe.exe
'none.exe': cannot read|--list=none.exe
EOF_CASES
exit "$failed"

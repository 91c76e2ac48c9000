#!/usr/bin/env bash
# tolvpack's command line: help and version, and misuse answered with one line naming the
# offending argument, exit code 1 and no output file; the refusals of packages that are not what
# their names say, of unknown architecture words, of bad renames and of no package at all.
#   cli-test.sh TOLVPACK WORK_DIR
set -u
tolvpack=${1:?usage: cli-test.sh TOLVPACK WORK_DIR}
work=${2:?}
tolvpack=$(cd "$(dirname "$tolvpack")" && pwd)/$(basename "$tolvpack")
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1
work=$(pwd -P)
printf 'not an image' >notpe.exe
printf 'text renamed to .msi' >text.msi
printf 'text renamed to .cab' >text.cab
printf '\320\317\021\340' >short.msi # half a signature
printf '\320\317\021\340\241\261\032\341 a compound file' >a.msi # the signature the packer checks
failed=0
bad() { echo "cli-test: $*"; failed=1; }

"$tolvpack" --help | grep -q '^Usage: tolvpack -o OUT.exe' || bad "--help"
"$tolvpack" --version | grep -qx 'tolvpack [0-9.]*' || bad "--version"
"$tolvpack" --help | grep -q '^  -n, --name NAME ' || bad "--help names --name"
"$tolvpack" --help | grep -q '^  --json ' || bad "--help names --json"
# The usage lines name every option the help text describes.
usage=$("$tolvpack" --help | sed -n '1,/^$/p')
for opt in -o --stub -q --strict --product-name --product-version -n --list --json --help --version; do
    grep -q -- "$opt\b" <<<"$usage" || bad "the usage lines do not name $opt"
done
# Not an installer: still one JSON document, naming the problem, and exit code 1.
"$tolvpack" --list --json notpe.exe >json.txt 2>/dev/null
[ $? -eq 1 ] || bad "--list --json notpe.exe: not exit code 1"
python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); assert d["problems"] == ["not a PE image (no MZ header)"] and d["packages"] == [] and not d["container"], d' \
    json.txt || bad "--list --json notpe.exe: $(cat json.txt)"
# With no stub found, every place tried is named, normalised.
mkdir -p alone/bin && cp "$tolvpack" alone/bin/tolvpack
alone/bin/tolvpack -o out.exe a.msi 2>stderr.txt
grep -qxF "tolvpack: no stub found (tried '$work/alone/bin/TolvStub.exe', '$work/alone/share/tolvpack/TolvStub.exe', '$work/release/bin/TolvStub.exe'): give --stub STUB.exe" stderr.txt \
    || bad "no stub: $(cat stderr.txt)"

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
no package: give at least one .msi or .cab FILE|-o out.exe
no package: give at least one|-q -o out.exe --stub notpe.exe
'text.msi': not a Windows Installer package (no compound-file signature)|-o out.exe text.msi
'short.msi': not a Windows Installer package|-o out.exe short.msi
'x86:text.cab': not a cabinet (no MSCF signature)|-o out.exe a.msi x86:text.cab
'a.msi': not a cabinet|-o out.exe --name a.cab a.msi
'arm64:a.msi': unknown architecture 'arm64' (use x86:, amd64: or any:)|-o out.exe arm64:a.msi
'amd46:a.msi': unknown architecture 'amd46'|-o out.exe amd46:a.msi
'a.msi': --name 'b.txt': the file name does not end in .msi or .cab|-o out.exe --name b.txt a.msi
'a.msi': --name 'd/b.msi': the file name has a directory or drive part|-o out.exe --name=d/b.msi a.msi
'--name b.msi' is not followed by a package|-o out.exe a.msi --name b.msi
'-n c.msi' is not followed by a package|-o out.exe -n c.msi -n d.msi a.msi
'--name' needs a file name|-o out.exe a.msi --name
'./A.MSI': the same file name as 'a.msi'|-o out.exe a.msi --name A.MSI ./A.MSI
--json goes with --list|-o out.exe --json a.msi
'--output' given twice ('a.exe', then 'out.exe'): give it once|-o a.exe -o out.exe a.msi
'--stub' given twice ('x.exe', then 'y.exe'): give it once|-o out.exe --stub x.exe --stub=y.exe a.msi
'--list' given twice|--list notpe.exe --list=notpe.exe
'any:x64:a.msi': unknown architecture 'any:x64' (one prefix per package: x86:, amd64: or any:)|-o out.exe any:x64:a.msi
'--product-version 1.0': not X.Y.Z[.W]|-o out.exe --product-version 1.0 a.msi
'--product-name' needs a value|-o out.exe a.msi --product-name
--list takes one installer and nothing else|--list notpe.exe --strict
'--list' needs a file name|--list --json
'notpe.exe': not a PE image|--list --json notpe.exe
'notpe.exe': not a PE image|--json --list notpe.exe
'notpe.exe': not a PE image|--list notpe.exe --json
EOF_CASES
exit "$failed"

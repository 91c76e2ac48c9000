#!/usr/bin/env bash
# tolvpack refuses an installer that would take more than 1984 MiB in memory, the largest shown
# to start and extract, with one line naming the limit and no output file; one just below the
# limit passes that check (and is stopped here before its 2 GB are written, by an output
# directory that does not exist). The packages are sparse files, so nothing large is read.
#   size-limit-test.sh TOLVPACK STUB.exe WORK_DIR
set -u
tolvpack=${1:?usage: size-limit-test.sh TOLVPACK STUB WORK_DIR}
stub=${2:?}
work=${3:?}
rm -rf "$work"
mkdir -p "$work"
failed=0
bad() { echo "size-limit-test: $*"; failed=1; }
cab() { printf 'MSCF' >"$work/$1" && truncate -s "$2" "$work/$1"; }

# Four cabinets of 500 MiB with the stub: 2000 MiB and more.
for i in 0 1 2 3; do cab "big$i.cab" $((500 << 20)); done
"$tolvpack" -q -o "$work/out.exe" --stub "$stub" "$work"/big{0,1,2,3}.cab 2>"$work/err.txt"
rc=$?
[ "$rc" -eq 1 ] || bad "over the limit: exit code $rc, not 1"
[ "$(wc -l <"$work/err.txt")" -eq 1 ] || bad "over the limit: not one line: $(cat "$work/err.txt")"
grep -q "above the limit of 1984 MiB an installer can start with" "$work/err.txt" ||
    bad "over the limit: the limit is not named: $(cat "$work/err.txt")"
[ ! -e "$work/out.exe" ] || bad "over the limit: left out.exe"

# Four of 480 MiB fit: the packer goes on to write them, which it cannot do here.
for i in 0 1 2 3; do cab "fit$i.cab" $((480 << 20)); done
"$tolvpack" -q -o "$work/none/out.exe" --stub "$stub" "$work"/fit{0,1,2,3}.cab 2>"$work/err.txt"
grep -q "'$work/none/out.exe': cannot write" "$work/err.txt" ||
    bad "below the limit: $(cat "$work/err.txt")"

rm -rf "$work"
exit "$failed"

#!/usr/bin/env bash
# The manual page renders without warnings and describes every option of tolvpack --help.
#   man-page.sh TOLVPACK tolvpack.1[.gz]
set -u
tolvpack=${1:?usage: man-page.sh TOLVPACK MANPAGE}
page=${2:?usage: man-page.sh TOLVPACK MANPAGE}
fail=0
bad() { echo "man-page: $*" >&2; fail=1; }

text=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>"${TMPDIR:-/tmp}/man-page.$$")
warnings=$(cat "${TMPDIR:-/tmp}/man-page.$$")
rm -f "${TMPDIR:-/tmp}/man-page.$$"
[ -z "$warnings" ] || bad "rendering warns: $warnings"
grep -q '^EXIT STATUS' <<<"$text" || bad "no EXIT STATUS section"
help=$("$tolvpack" --help) || bad "tolvpack --help failed"
# Every option word of the help text (-o, --output, ...), as the page shows it.
options=$(grep -oE '(^|[ ,[(|])--?[a-zA-Z][a-zA-Z-]*' <<<"$help" | sed 's/^[ ,[(|]//' | sort -u)
[ -n "$options" ] || bad "no options found in tolvpack --help"
for opt in $options; do
    grep -qE "(^|[^a-zA-Z-])$opt([^a-zA-Z-]|$)" <<<"$text" || bad "the page does not describe $opt"
done
[ "$fail" -eq 0 ] && echo "man-page: describes" $options
exit "$fail"

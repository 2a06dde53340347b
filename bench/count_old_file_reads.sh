#!/usr/bin/env bash
# Counts how often a window write opens the old aliases file to read it:
# runs test functions of tst_body (the real window, offscreen) under
# strace and, for each, prints the opens of a file named "aliases" for
# reading and which function of Rostrel made each (strace -k: the first
# frame of Rostrel's own code; the test's own reads, of the file it wrote,
# are counted apart).
#
#   bench/count_old_file_reads.sh build/tests/tst_body reviewAnswers:Return guardOffersToReplaceAnyway
#
# Needs strace (Debian's package, built with -k).
set -euo pipefail

if [ $# -lt 2 ]; then
    echo "usage: $0 TST_BODY FUNCTION[:TAG] ..." >&2
    exit 2
fi
program=$1
shift
trace=$(mktemp)
trap 'rm -f "$trace"' EXIT
for function in "$@"; do
    QT_QPA_PLATFORM=offscreen strace -f -qq -k -e trace=openat -o "$trace" "$program" "$function" >/dev/null 2>&1 || true
    awk -v function_name="$function" '
        function close_open() { if (reading && named != "") { by[named]++; ours++ } else if (reading) { test++ } }
        /^[0-9]+ +openat\(/ { close_open(); reading = ($0 ~ /(\/|")aliases", O_RDONLY/); named = ""; next }
        reading && named == "" && /\(rostrel::|\(Body::/ { named = $0; sub(/^ > [^(]*\(/, "", named); sub(/\(.*/, "", named) }
        END {
            close_open()
            printf "%s: %d opens of the old file for reading by Rostrel (and %d by the test itself)\n", function_name, ours, test
            for (f in by) printf "  %3d  %s\n", by[f], f
        }' "$trace"
done

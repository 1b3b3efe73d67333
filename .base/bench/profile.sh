#!/bin/sh
# Instruction-count profile of one benchmark program under callgrind.
#
#   bench/profile.sh [-k KAVORO] [-n TOP] [-o OUTFILE] [-i] PROGRAM
#
# PROGRAM is a name from bench/suite (e.g. "intloop"), the word "empty" (an
# empty script: the start-up and shut-down cost alone), or the path of any
# script. KAVORO defaults to build/kavoro; it needs debugging symbols (the
# default RelWithDebInfo build has them) for function names.
#
# Prints the program's own output, the total instruction count and the TOP
# (default 25) functions by exclusive count; with -i also by inclusive count,
# which shows where whole paths (the call path, the collector) spend their
# time. The raw profile is kept in OUTFILE (default
# /tmp/callgrind.<program>.out) for callgrind_annotate or kcachegrind, e.g.
#   callgrind_annotate --tree=caller /tmp/callgrind.intloop.out
# lists the callers of every function with call counts.
#
# Instruction counts, unlike wall times, hardly move between runs on a loaded
# machine, so they are the figure to compare before and after a change.
# The script runs in a scratch directory: the interpreter may create its
# flash file in the current directory.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
kavoro="$here/../build/kavoro"
top=25
out=""
inclusive=0

usage() {
  sed -n '3,/^set -eu/p' "$0" | sed -e '$d' -e 's/^# \{0,1\}//' >&2
  exit 2
}

while getopts "k:n:o:ih" opt; do
  case $opt in
    k) kavoro=$OPTARG ;;
    n) top=$OPTARG ;;
    o) out=$OPTARG ;;
    i) inclusive=1 ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 1 ] || usage

command -v valgrind >/dev/null || { echo "valgrind is not installed (apt-get install valgrind)" >&2; exit 1; }
[ -x "$kavoro" ] || { echo "no kavoro binary at $kavoro" >&2; exit 1; }
kavoro=$(cd "$(dirname "$kavoro")" && pwd)/$(basename "$kavoro")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT INT TERM

case $1 in
  empty) name=empty; script="$scratch/empty.js"; : >"$script" ;;
  */* | *.js) name=$(basename "$1" .js); script=$(cd "$(dirname "$1")" && pwd)/$(basename "$1") ;;
  *) name=$1; script="$here/suite/$1.js" ;;
esac
[ -f "$script" ] || { echo "no such program: $script" >&2; exit 1; }
[ -n "$out" ] || out="/tmp/callgrind.$name.out"

echo "== $name ($script) with $kavoro"
(cd "$scratch" && valgrind --tool=callgrind --callgrind-out-file="$out" \
  "$kavoro" "$script" </dev/null 2>"$scratch/valgrind.log") || {
  cat "$scratch/valgrind.log" >&2
  echo "the program failed under callgrind" >&2
  exit 1
}

total=$(sed -n 's/^==[0-9]*== Collected : //p' "$scratch/valgrind.log")
printf 'total instructions: %s\n' "$total"

# Lines of the annotation look like "1,234 (12.34%)  file:function [object]".
# Code inlined from a header is listed under the header's file name, so one
# function can appear on several lines. Exclusive counts are summed per
# function name; inclusive ones overlap, so the largest is kept, and the
# start-up frames that enclose everything are left out, as are the entries
# of inner recursion levels (name'2, name'3...), which count a level again.
annotate() {
  mode=$1
  shift
  callgrind_annotate --threshold=100 --auto=no "$@" "$out" 2>/dev/null |
    sed -n '/^Ir .*file:function/,$p' | sed '1,2d' | sed '/^---/,$d' | grep -v '^ *$' |
    sed -e 's/ \[[^]]*\]$//' |
    awk -v total="$total" -v mode="$mode" '{
        count = $1; gsub(",", "", count); count += 0
        fn = $0; sub(/^ *[0-9,]+ +\( *[0-9.]+%\) +/, "", fn)
        if (fn !~ /^\?\?\?:/) sub(/^[^:]*:/, "", fn)
        else if (mode == "max") next
        if (mode == "max" && fn ~ /below main|__libc_start_main|'"'"'[0-9]+$/) next
        if (mode == "sum") sum[fn] += count
        else if (count > sum[fn] + 0) sum[fn] = count
      }
      END { for (fn in sum) printf "%14.0f %6.2f%%  %s\n", sum[fn], 100 * sum[fn] / total, fn }' |
    sort -rn | head -n "$top"
}

echo "-- top $top functions, exclusive"
annotate sum
if [ "$inclusive" -eq 1 ]; then
  echo "-- top $top functions, inclusive"
  annotate max --inclusive=yes
fi
echo "(profile kept in $out)"

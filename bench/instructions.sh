#!/usr/bin/env bash
# Instructions per call of each pair of a benchmark program, counted by callgrind: for a
# machine without hardware counters (where the program's table shows no i.ratio), and a
# figure that the machine's load does not move.
#
#   bench/instructions.sh [PROGRAM] [FILTER]
#
# PROGRAM defaults to the release build's frame_benchmark; FILTER (a benchmark filter)
# to every benchmark. The program runs once under callgrind with collection off; each
# timed loop switches it on for itself alone and dumps its counts, named by the benchmark
# and its iterations (bench/Instructions.h). For each benchmark the run with the most
# iterations gives its instructions per call; each pair's call is set beside its
# baseline, with the pair's aim, and marked MISSED when the ratio lies above it. Exits
# non-zero when an aim is missed, a benchmark failed or a pair has no figures.
# MIN_TIME (seconds of a benchmark's run, default 0.02) sets how long each loop runs.
set -euo pipefail
cd "$(dirname "$0")/.."
program="${1:-build/default/bench/frame_benchmark}"
filter="${2:-.}"
min_time="${MIN_TIME:-0.02}"
[[ -x "$program" ]] || { echo "instructions.sh: no program $program (build the default preset)" >&2; exit 2; }
command -v valgrind > /dev/null || { echo "instructions.sh: valgrind is not installed" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$program" --vlx_pairs > "$work/pairs"
status=0
valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$work/out.%p" \
         "$program" --benchmark_filter="$filter" --benchmark_min_time="$min_time" \
         --benchmark_repetitions=1 > "$work/log" 2> "$work/valgrind" || status=$?
if [[ $status -ne 0 ]]; then
  echo "instructions.sh: the program failed under callgrind (status $status):" >&2
  grep -v '^==' "$work/log" | tail -n 30 >&2 || true
  grep 'ERROR OCCURRED' "$work/log" >&2 || true
fi

# Each dump: "desc: Trigger: Client Request: vlx-bench ITERATIONS NAME" and the totals
# of its events, Ir first ("summary:" or "totals:").
for dump in "$work"/out.*; do
  awk '/^desc: Trigger: Client Request: vlx-bench / { iterations = $6; name = $7 }
       /^(summary|totals):/ { total = $2 }
       END { if (name != "" && iterations > 0) printf "%s\t%s\t%s\n", name, iterations, total }' "$dump"
done > "$work/dumps"

awk -F'\t' -v status="$status" '
  FNR == NR {  # the dumps: keep the run with the most iterations of each benchmark
    if (!($1 in iterations) || $2 + 0 > iterations[$1]) { iterations[$1] = $2 + 0; per[$1] = $3 / $2 }
    next
  }
  {  # the pairs: function, path, call, baseline, kind, aim
    function_ = $1; path = $2; call = $3; base = $4; kind = $5; aim = $6
    if (!(call in per) && !(base in per)) next  # filtered out
    if (kind == "failure" && !failures) { print "failure paths:"; failures = 1 }
    if (!(call in per) || !(base in per) || per[base] <= 0) {
      printf "%-40s %-30s no figures (a benchmark failed or was filtered out)\n", function_, path
      missing = 1
      next
    }
    ratio = per[call] / per[base]
    mark = "-"
    if (aim != "-") {
      mark = sprintf("<= %s", aim)
      if (ratio > aim + 0) { mark = "MISSED " mark; missed[++nmissed] = function_ " (" path ")" }
    }
    printf "%-40s %-30s %12.1f %12.1f %7.3f %14s\n", function_, path, per[call], per[base], ratio, mark
  }
  BEGIN {
    print "Instructions per call (callgrind) of each function and of its baseline, their ratio and the aim."
    printf "%-40s %-30s %12s %12s %7s %14s\n", "function", "path", "call instr", "base instr", "i.ratio", "aim"
  }
  END {
    if (nmissed) {
      printf "%d aim%s missed:\n", nmissed, nmissed == 1 ? "" : "s"
      for (i = 1; i <= nmissed; ++i) print "  " missed[i]
    } else if (!missing) print "every aim holds"
    exit (nmissed || missing || status) ? 1 : 0
  }' "$work/dumps" "$work/pairs"

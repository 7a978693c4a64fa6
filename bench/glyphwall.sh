#!/usr/bin/env bash
# Speed of glyphwall against cat copying glyphwall's own output, on words
# read from standard input, optionally beside a second glyphwall (the
# baseline, such as the binary before a change), and glyphwall's peak
# memory at three input sizes a factor of 10 apart.
#
# Each case first writes glyphwall's output once to a file (so that it is
# in the page cache), then times glyphwall and `cat` of that file (and the
# baseline, given the same arguments, whose output must be the same bytes)
# side by side, rotating which goes first, RUNS times each (timed with
# timing.sh's measure), and prints the median wall-clock times, the ratio
# to cat and its target with MET or MISSED (timing.sh's verdict), and,
# with a baseline, the ratio to the baseline against at most 1.05.
#
# With "instructions" first, it counts instead, under valgrind's callgrind,
# the instructions a word of each case (the same words, WORDS=100000 by
# default), the count of a run of one word taken away so that start-up is
# left out; beside a baseline, its count and the ratio. Counts are free of
# the machine's noise, but say nothing of stalls or mispredicted branches.
#
# Usage: bench/glyphwall.sh [path/to/glyphwall [path/to/baseline]]
#        bench/glyphwall.sh instructions [path/to/glyphwall [path/to/baseline]]
#   RUNS=9 WORDS=1000000 bench/glyphwall.sh
#   RUNS=15 bench/glyphwall.sh build/big_banner/glyphwall /tmp/before/glyphwall
# Needs about 3 GB free under ${TMPDIR:-/tmp} for the tall and fat output.
set -euo pipefail
export LC_ALL=C
here=$(dirname "$0")
. "$here/timing.sh"

mode=time
if [ "${1:-}" = instructions ]; then
  mode=instructions
  shift
fi
prog=${1:-build/big_banner/glyphwall}
baseline=${2:-}
runs=${RUNS:-9}
if [ "$mode" = instructions ]; then words=${WORDS:-100000}; else words=${WORDS:-1000000}; fi
# How much slower than the baseline a case may be.
baseline_limit=1.05
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
[ -x "$prog" ] || { echo "no program at $prog (build first)" >&2; exit 1; }
prog=$(absolute "$prog")
if [ -n "$baseline" ]; then
  [ -x "$baseline" ] || { echo "no baseline program at $baseline" >&2; exit 1; }
  baseline=$(absolute "$baseline")
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/glyphwall-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Words of 3 to 9 letters, mixed case, from a fixed seed.
make_words() {
  awk -v count="$1" 'BEGIN {
    srand(1);
    letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (i = 0; i < count; i++) {
      n = 3 + int(rand() * 7); w = "";
      for (j = 0; j < n; j++) w = w substr(letters, 1 + int(rand() * 52), 1);
      print w;
    }
  }'
}
make_words "$words" > "$work/words"

# The cases counted, as glyphwall's flags: those timed below, less the run
# to a file, which draws as the first does.
cases=("" "-tf" "-m abc" "-w200" "-c")

if [ "$mode" = instructions ]; then
  command -v valgrind > /dev/null || { echo "valgrind is needed to count instructions" >&2; exit 1; }
  head -n 1 "$work/words" > "$work/one"
  # Instructions callgrind counts in one run: program, input, flags.
  instructions_of() {
    local program=$1 input=$2
    shift 2
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$program" "$@" - < "$input" 2>&1 > /dev/null |
      sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
  }
  per_word() {
    local all one
    all=$(instructions_of "$1" "$work/words" "${@:2}")
    one=$(instructions_of "$1" "$work/one" "${@:2}")
    awk -v a="$all" -v o="$one" -v n="$words" 'BEGIN { printf "%.1f", (a - o) / (n - 1) }'
  }
  echo "glyphwall: instructions a word over $words words (callgrind), start-up taken away"
  if [ -n "$baseline" ]; then echo "baseline: $baseline"; fi
  if [ -n "$baseline" ]; then
    printf '%-24s %12s %12s %8s\n' case glyphwall baseline ratio
  else
    printf '%-24s %12s\n' case glyphwall
  fi
  for flags in "${cases[@]}"; do
    read -r -a flag_words <<< "$flags"
    g=$(per_word "$prog" "${flag_words[@]}")
    if [ -n "$baseline" ]; then
      b=$(per_word "$baseline" "${flag_words[@]}")
      printf '%-24s %12s %12s %8.2f\n' "glyphwall${flags:+ $flags} -" "$g" "$b" "$(ratio "$g" "$b")"
    else
      printf '%-24s %12s\n' "glyphwall${flags:+ $flags} -" "$g"
    fi
  done
  exit 0
fi

sink=/dev/null
run_glyphwall() { "$prog" "${flags[@]}" - < "$work/words" > "$sink"; }
run_baseline() { "$baseline" "${flags[@]}" - < "$work/words" > "$sink"; }
run_cat() { cat "$work/own" > "$sink"; }

names=(glyphwall cat)
if [ -n "$baseline" ]; then names+=(baseline); fi

# One case: label, where output goes (null or file), target ratio,
# glyphwall's flags. timing.sh's alternate would time the removal of the
# last run's file too, so the runs rotate here, with the file removed
# before each timed run, each timed by timing.sh's measure.
bench_case() {
  local label=$1 to=$2 target=$3
  shift 3
  flags=("$@")
  "$prog" "${flags[@]}" - < "$work/words" > "$work/own"
  if [ "$to" = file ]; then sink=$work/out; else sink=/dev/null; fi
  local -A walls=()
  local r k name result
  for name in "${names[@]}"; do walls[$name]=""; done
  for ((r = 0; r < runs; r++)); do
    # Rotate the order so that no program always runs right after the same one.
    for ((k = 0; k < ${#names[@]}; k++)); do
      name=${names[$(( (r + k) % ${#names[@]} ))]}
      if [ "$to" = file ]; then rm -f "$sink"; fi
      result=$(measure "run_$name")
      walls[$name]+="${result% *} "
      if [ "$to" = file ] && ! cmp -s "$work/out" "$work/own"; then
        echo "$label: $name's output differs from glyphwall's first" >&2
        exit 1
      fi
    done
  done
  if [ -n "$baseline" ] && [ "$to" = null ]; then
    # Output to /dev/null is not kept: the baseline's is compared once here.
    "$baseline" "${flags[@]}" - < "$work/words" | cmp -s - "$work/own" ||
      { echo "$label: the baseline's output differs from glyphwall's" >&2; exit 1; }
  fi
  rm -f "$work/out"
  sink=/dev/null
  local g c b=""
  g=$(median "${walls[glyphwall]}")
  c=$(median "${walls[cat]}")
  if [ -n "$baseline" ]; then b=$(printf '%9.1f ms' "$(median "${walls[baseline]}")"); fi
  printf '%-32s %6.0f MB %9.1f ms %7.1f ms %s\n' "$label" "$(stat -c %s "$work/own" | awk '{ print $1 / 1e6 }')" \
    "$g" "$c" "$b"
  verdict "$label" "$(ratio "$g" "$c")" at_most "$target"
  if [ -n "$baseline" ]; then
    verdict "  against the baseline" "$(ratio "$g" "$(median "${walls[baseline]}")")" at_most "$baseline_limit"
  fi
  rm -f "$work/own"
}

echo "glyphwall: $words words on standard input, medians of $runs rotating runs, against cat of glyphwall's own output"
if [ -n "$baseline" ]; then echo "baseline: $baseline"; fi
printf '%-32s %9s %12s %10s %12s\n' case output glyphwall cat "${baseline:+baseline}"
bench_case "glyphwall - > /dev/null" null 2
bench_case "glyphwall - > file" file 1.15
bench_case "glyphwall -tf - > /dev/null" null 2 -tf
bench_case "glyphwall -m abc - > /dev/null" null 2 -m abc
bench_case "glyphwall -w200 - > /dev/null" null 2 -w200
bench_case "glyphwall -c - > /dev/null" null 2 -c

if /usr/bin/time -f %M -o /dev/null true 2> /dev/null; then
  echo "peak memory of glyphwall - (max RSS, KiB), to /dev/null and to a file:"
  for count in $((words / 100)) $((words / 10)) "$words"; do
    make_words "$count" > "$work/some"
    printf '  %9d words  %6s KiB  %6s KiB\n' "$count" \
      "$(/usr/bin/time -f %M "$prog" - < "$work/some" 2>&1 > /dev/null | tail -n 1)" \
      "$(/usr/bin/time -f %M "$prog" - < "$work/some" 2>&1 > "$work/out" | tail -n 1)"
    rm -f "$work/out"
  done
else
  echo "peak memory: GNU time is not at /usr/bin/time (apt-get install time), skipped"
fi

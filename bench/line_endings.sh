#!/usr/bin/env bash
# Times crstrip against `tr -d '\r'` and `cat`, and crplus against `cat`
# writing the same amount of output, on a generated CR-LF text file of
# about 150 MB; then compares peak memory on 15 MB and 150 MB of input.
# The programs and their references run alternately, several times each;
# the medians and their ratios are printed.
#
#   bench/line_endings.sh [build-dir]      (default: build)
#   RUNS=11 SIZE_MB=150 OUT=file bench/line_endings.sh
#
# OUT=file writes every output to a file in the temporary directory, as a
# real conversion does: this is the measure the targets are set for.
# OUT=null sends it to /dev/null, so that only the programs' own work and
# their reads are timed, which is stricter. By default both are run.
set -euo pipefail
export LC_ALL=C

build=${1:-build}
crstrip=$build/line_endings/crstrip
crplus=$build/line_endings/crplus
runs=${RUNS:-11}
size_mb=${SIZE_MB:-150}
out_modes=${OUT:-file null}
for program in "$crstrip" "$crplus"; do
  [ -x "$program" ] || { echo "no program at $program: build first" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for out_mode in $out_modes; do
  case $out_mode in null | file) ;; *) echo "OUT must be null or file" >&2; exit 1 ;; esac
done

# About 1.5 MB of CR-LF text with lines of 0 to about 100 characters,
# repeated to the wanted size.
awk 'BEGIN {
  srand(42)
  n = split("the of and to in is that for it as was with be by on not he this are or his from at which but have an they you were her she there been all their one can if more when will would who so no", words, " ")
  while (bytes < 1500000) {
    line = ""
    k = int(rand() * 18)
    for (i = 0; i < k; i++) line = line (i ? " " : "") words[int(rand() * n) + 1]
    printf "%s\r\n", line
    bytes += length(line) + 2
  }
}' > "$work/seed"
seed_size=$(stat -c %s "$work/seed")
copies=$(( (size_mb * 1000000 + seed_size - 1) / seed_size ))
for ((i = 0; i < copies; i++)); do cat "$work/seed"; done > "$work/crlf"
tr -d '\r' < "$work/crlf" > "$work/lf"
head -c $(( $(stat -c %s "$work/crlf") / 10 )) "$work/crlf" > "$work/crlf_small"
head -c $(( $(stat -c %s "$work/lf") / 10 )) "$work/lf" > "$work/lf_small"

# The programs must give the same bytes as the references before their times mean anything.
"$crstrip" < "$work/crlf" > "$work/check"
cmp -s "$work/check" "$work/lf" || { echo "crstrip output differs from tr -d '\\r'" >&2; exit 1; }
"$crplus" < "$work/lf" > "$work/check"
cmp -s "$work/check" "$work/crlf" || { echo "crplus output differs from the CR-LF original" >&2; exit 1; }
rm -f "$work/check"
# Let the new files reach the disk now rather than while the programs are timed.
sync

# Sets elapsed to the wall-clock microseconds one command took.
elapsed=0
time_one() {
  local start=${EPOCHREALTIME/./}
  "$@"
  local end=${EPOCHREALTIME/./}
  elapsed=$((end - start))
}
run_crstrip() { "$crstrip" < "$work/crlf" > "$out"; }
run_tr() { tr -d '\r' < "$work/crlf" > "$out"; }
run_cat() { cat < "$work/crlf" > "$out"; }
run_crplus() { "$crplus" < "$work/lf" > "$out"; }

time_all() {
  names=(crstrip tr cat crplus)
  declare -A times
  for name in "${names[@]}"; do "run_$name"; times[$name]=""; done  # warm the page cache
  for ((r = 0; r < runs; r++)); do
    # Rotate the order so that no program always runs right after the same one.
    for ((k = 0; k < ${#names[@]}; k++)); do
      name=${names[$(( (r + k) % ${#names[@]} ))]}
      time_one "run_$name"
      times[$name]+="$elapsed "
    done
  done

  median() { tr ' ' '\n' <<< "$1" | grep . | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
  declare -A med
  for name in "${names[@]}"; do med[$name]=$(median "${times[$name]}"); done

  echo "input: $(stat -c %s "$work/crlf") bytes CR-LF text ($(stat -c %s "$work/lf") as LF text), output to $out_mode, $runs runs each, median wall-clock times"
  for name in "${names[@]}"; do printf '  %-8s %8.1f ms\n' "$name" "$(awk -v t="${med[$name]}" 'BEGIN { print t / 1000 }')"; done
  awk -v s="${med[crstrip]}" -v t="${med[tr]}" -v c="${med[cat]}" -v p="${med[crplus]}" 'BEGIN {
    printf "  tr / crstrip     %5.2f  (target: at least 2.5)  %s\n", t / s, (t / s >= 2.5 ? "met" : "MISSED")
    printf "  crstrip / cat    %5.2f  (target: at most 1.3)   %s\n", s / c, (s / c <= 1.3 ? "met" : "MISSED")
    printf "  crplus / cat     %5.2f  (target: at most 1.5)   %s\n", p / c, (p / c <= 1.5 ? "met" : "MISSED")
  }'
}

for out_mode in $out_modes; do
  if [ "$out_mode" = null ]; then out=/dev/null; else out=$work/out; fi
  time_all
  rm -f "$work/out"
done

if [ -x /usr/bin/time ]; then
  rss() { /usr/bin/time -f %M "$1" < "$2" 2>&1 > /dev/null | tail -n 1; }
  echo "peak memory (max RSS, KiB):"
  printf '  crstrip  %6s on %4d MB   %6s on %4d MB\n' "$(rss "$crstrip" "$work/crlf_small")" $((size_mb / 10)) "$(rss "$crstrip" "$work/crlf")" "$size_mb"
  printf '  crplus   %6s on %4d MB   %6s on %4d MB\n' "$(rss "$crplus" "$work/lf_small")" $((size_mb / 10)) "$(rss "$crplus" "$work/lf")" "$size_mb"
  printf '  cat      %6s on %4d MB   %6s on %4d MB\n' "$(rss cat "$work/crlf_small")" $((size_mb / 10)) "$(rss cat "$work/crlf")" "$size_mb"
else
  echo "peak memory: /usr/bin/time is not installed, skipped"
fi

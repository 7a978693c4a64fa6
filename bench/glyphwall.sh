#!/usr/bin/env bash
# Speed of glyphwall on 100,000 words read from standard input, plain and
# tall-fat with a mark string, against cat copying glyphwall's own output.
# Usage: bench/glyphwall.sh [path/to/glyphwall] [runs]
set -euo pipefail

prog=${1:-build/big_banner/glyphwall}
runs=${2:-7}
[ -x "$prog" ] || { echo "no program at $prog (build first)" >&2; exit 1; }
prog=$(cd "$(dirname "$prog")" && pwd)/$(basename "$prog")

work=$(mktemp -d "${TMPDIR:-/tmp}/glyphwall-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# 100,000 words of 3 to 9 letters, mixed case, from a fixed seed.
awk 'BEGIN {
  srand(1);
  letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (i = 0; i < 100000; i++) {
    n = 3 + int(rand() * 7); w = "";
    for (j = 0; j < n; j++) w = w substr(letters, 1 + int(rand() * 52), 1);
    print w;
  }
}' > "$work/words"
words=$(wc -l < "$work/words")

now_us() { local t=$EPOCHREALTIME; echo "${t/./}"; }

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# One case: glyphwall with the given flags, then cat on its output,
# alternating, runs times each.
bench_case() {
  local label=$1; shift
  local g=() c=() t0 t1
  for ((i = 0; i < runs; i++)); do
    rm -f "$work/out" "$work/copy"
    t0=$(now_us); "$prog" "$@" - < "$work/words" > "$work/out"; t1=$(now_us)
    g+=($((t1 - t0)))
    t0=$(now_us); cat "$work/out" > "$work/copy"; t1=$(now_us)
    c+=($((t1 - t0)))
  done
  local gm cm size
  gm=$(printf '%s\n' "${g[@]}" | median)
  cm=$(printf '%s\n' "${c[@]}" | median)
  size=$(wc -c < "$work/out")
  awk -v l="$label" -v g="$gm" -v c="$cm" -v w="$words" -v s="$size" 'BEGIN {
    printf "%-22s output %6.1f MB  glyphwall %7.1f ms  cat %6.1f ms  %9.0f input lines/s  ratio %.2f\n",
           l, s / 1e6, g / 1000, c / 1000, w / (g / 1e6), g / c
  }'
}

echo "glyphwall: $words words on standard input, median of $runs runs"
bench_case "glyphwall -"
bench_case "glyphwall -tf -m '*' -" -tf -m '*'

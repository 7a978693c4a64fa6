#!/usr/bin/env bash
# Times hashbill drawing many words, 5000 arguments per process through
# xargs, into a file, against cat copying hashbill's own output into a
# file; the medians of alternating runs and their ratios are printed
# beside the target. The same xargs starting `true` with the same
# arguments is timed too: what is left after taking it away is hashbill's
# own cost, drawing and writing. Then peak memory with 500, 5000 and 50000
# arguments.
#
#   bench/hashbill.sh [build-dir]      (default: build)
#   RUNS=11 WORDS=1000000 bench/hashbill.sh
set -euo pipefail
export LC_ALL=C
here=$(dirname "$0")
. "$here/timing.sh"

build=${1:-build}
hashbill=$build/block_banner/hashbill
runs=${RUNS:-11}
words=${WORDS:-1000000}
[ -x "$hashbill" ] || { echo "no program at $hashbill: build first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Words of 1 to 12 printable characters, no blanks or quotes, so that
# xargs passes each as one argument.
awk -v n="$words" 'BEGIN {
  srand(7)
  chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789#$%&()*+,-./:;<=>?@[]^_{|}~"
  m = length(chars)
  for (i = 0; i < n; i++) {
    w = ""
    k = 1 + int(rand() * 12)
    for (j = 0; j < k; j++) w = w substr(chars, 1 + int(rand() * m), 1)
    print w
  }
}' > "$work/words"
xargs -n 5000 "$hashbill" < "$work/words" > "$work/banners"
sync

fresh() { rm -f "$work/out"; }
run_hashbill() { fresh; xargs -n 5000 "$hashbill" < "$work/words" > "$work/out"; }
run_cat() { fresh; cat < "$work/banners" > "$work/out"; }
run_args() { fresh; xargs -n 5000 true < "$work/words" > "$work/out"; }

alternate hashbill cat args
echo "$words words, 5000 per process, $(stat -c %s "$work/banners") bytes of banners to a file, $runs runs each, medians"
print_medians hashbill cat args
verdict "hashbill / cat, wall" "$(ratio "${WALL[hashbill]}" "${WALL[cat]}")" at_most 1.5
verdict "hashbill / cat, cpu" "$(ratio "${CPU[hashbill]}" "${CPU[cat]}")" at_most 1.5
own() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a - b }'; }
verdict "(hashbill - args) / cat, wall" "$(ratio "$(own "${WALL[hashbill]}" "${WALL[args]}")" "${WALL[cat]}")" at_most 1.5
verdict "(hashbill - args) / cat, cpu" "$(ratio "$(own "${CPU[hashbill]}" "${CPU[args]}")" "${CPU[cat]}")" at_most 1.5
fresh

if [ -x /usr/bin/time ]; then
  echo "peak memory (max RSS, KiB) with 500, 5000 and 50000 arguments in one process:"
  line="  hashbill"
  for n in 500 5000 50000; do
    line+=$(printf ' %6s' "$(head -n $n "$work/words" | xargs -n $n /usr/bin/time -f %M "$hashbill" 2>&1 > /dev/null | tail -n 1)")
  done
  echo "$line"
fi

#!/usr/bin/env bash
# How soon gzfind answers on a slow pipe: a 2 MiB package start arrives in
# pieces of 64 KiB every 20 ms, with the gzip signature at byte 100,000
# (in the second piece). The time from the arrival of that piece to the
# answer is measured several times and its median printed beside the
# target; then peak memory for inputs a factor of 10 apart.
#
#   bench/gzfind.sh [build-dir]      (default: build)
#   RUNS=7 bench/gzfind.sh
set -euo pipefail
export LC_ALL=C
here=$(dirname "$0")
. "$here/timing.sh"

build=${1:-build}
gzfind=$build/payload_finder/gzfind
runs=${RUNS:-7}
[ -x "$gzfind" ] || { echo "no program at $gzfind: build first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

piece=65536
at=100000
head -c $((2097152 + 4 * piece)) /dev/zero | tr '\0' 'x' > "$work/package"
printf '\037\213\010' | dd of="$work/package" bs=1 seek=$at conv=notrunc status=none
split -b $piece -d -a 3 "$work/package" "$work/piece."
holder=$(printf '%s/piece.%03d' "$work" $((at / piece)))
[ "$("$gzfind" < "$work/package")" = $at ] || { echo "gzfind does not find the signature at $at" >&2; exit 1; }

# Writes the pieces 20 ms apart and notes when the one holding the
# signature is in the pipe; stops when gzfind has gone.
slow_writer() {
  trap '' PIPE
  for p in "$work"/piece.*; do
    cat "$p" 2>/dev/null || return 0
    if [ "$p" = "$holder" ]; then echo "${EPOCHREALTIME/./}" > "$work/arrived"; fi
    sleep 0.02
  done
}

latencies=""
for ((r = 0; r < runs; r++)); do
  rm -f "$work/arrived" "$work/answered"
  slow_writer | { "$gzfind" > "$work/offset"; echo "${EPOCHREALTIME/./}" > "$work/answered"; cat > /dev/null; }
  [ "$(cat "$work/offset")" = $at ] || { echo "wrong offset: $(cat "$work/offset")" >&2; exit 1; }
  # gzfind may answer before the writer notes the arrival: that counts as 0.
  latency=$(( $(cat "$work/answered") - $(cat "$work/arrived") ))
  ((latency < 0)) && latency=0
  latencies+="$((latency)) "
done
med=$(median "$latencies")
echo "slow pipe, 64 KiB every 20 ms, signature at byte $at, $runs runs:"
echo "  answer after the signature's piece arrived, in ms: $(awk -v l="$latencies" 'BEGIN { n = split(l, v, " "); for (i = 1; i <= n; i++) printf "%.1f ", v[i] / 1000 }')"
verdict "median answer delay (ms)" "$(awk -v m="$med" 'BEGIN { printf "%.2f", m / 1000 }')" at_most 10

if [ -x /usr/bin/time ]; then
  # The window is filled only as far as the input goes, and never past 2 MiB.
  echo "peak memory (max RSS, KiB), signature at the end of inputs of 200 KB, 2 MB and 20 MB:"
  line="  gzfind  "
  head -c 20000000 /dev/zero > "$work/package"
  for size in 200000 2000000 20000000; do
    head -c $((size - 3)) "$work/package" > "$work/sized"
    printf '\037\213\010' >> "$work/sized"
    line+=$(printf ' %6s' "$(cat "$work/sized" | { /usr/bin/time -f %M "$gzfind" 2>&1 > /dev/null || true; } | tail -n 1)")
  done
  echo "$line"
fi

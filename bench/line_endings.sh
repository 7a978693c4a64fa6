#!/usr/bin/env bash
# Times crstrip against `tr -d '\r'` and `cat`, and crplus against `cat`
# writing the same amount of output, on a generated CR-LF text file of
# about 500 MB, writing to a file, to /dev/null and into a pipe read by
# `cat > /dev/null`; then times a 1-byte and a 4 KiB input against `cat`
# and compares peak memory on three input sizes a
# factor of 10 apart. Each program's limit is `dd bs=128K` copying the
# program's own output the same way (a read and a write per block through
# user space, no copy inside the kernel): the cost of a filter that did no
# converting. The programs and their
# references run alternately, several times each; the medians of wall-clock
# and processor (user + system) time and their ratios are printed, each
# ratio beside its target with MET or MISSED. Then the long cases again
# with one busy loop per processor running beside them (BUSY=0 leaves
# them out), against dd at most 1.3 and the baseline.
#
#   bench/line_endings.sh [build-dir]          (default: build)
#   RUNS=11 SIZE_MB=500 OUT="file null pipe" BUSY=1 bench/line_endings.sh
#                                              BUSY=0 leaves out the busy machine's runs
#   BASELINE=dir bench/line_endings.sh         also times the crstrip and crplus in dir (another
#                                              build's, say from before a change) in the same runs,
#                                              as base_crstrip and base_crplus, with their ratios
#   bench/line_endings.sh kernels [build-dir]  each conversion kernel alone, the kernels
#                                              named as the kernel bench lists this machine's
#
# GNU cat copies a file into a file inside the kernel (copy_file_range), so
# its bytes never reach user space; `dd bs=128K`, which reads and writes
# through user space as the converters must, is timed beside it as the
# floor for any filter.
set -euo pipefail
export LC_ALL=C
here=$(dirname "$0")
. "$here/timing.sh"

if [ "${1:-}" = kernels ]; then
  build=${2:-build}
  cmake --build "$build" --target line_endings_kernel_bench > /dev/null ||
    { echo "cannot build line_endings_kernel_bench (is Google Benchmark installed?)" >&2; exit 1; }
  bench=$build/line_endings/line_endings_kernel_bench
  # The kernels as this machine lists them, fastest first: "crstrip ssse3 sse2 portable" and so on.
  lists=$("$bench" --list-kernels)
  echo "each kernel over one block of the size the programs read (BLOCK_SIZE in line_endings/filter.h), GB/s,"
  echo "median of ${REPS:-7} interleaved repetitions;"
  echo "in brackets: against the next simpler kernel (crstrip's figures include the copy that stands for its read)"
  "$bench" --benchmark_repetitions="${REPS:-7}" \
    --benchmark_report_aggregates_only=true --benchmark_enable_random_interleaving=true --benchmark_min_time=0.2s 2>/dev/null |
    awk -v lists="$lists" '/_median/ {
      name = $1; sub(/_median$/, "", name); rate = $NF; sub(/bytes_per_second=/, "", rate)
      scale = rate ~ /G/ ? 1 : rate ~ /M/ ? 0.001 : rate ~ /k/ ? 0.000001 : 1e-9
      sub(/[GMk]?\/s$/, "", rate)
      n = split(name, part, "/")
      if (n < 3) { printf "  %-22s %6.2f\n", name, rate * scale; next }
      gbs[part[1] "/" part[2], part[3]] = rate * scale
      inputs[part[3]] = 1
    }
    END {
      split("crlf_text lf_text mixed_ends short_lines", order, " ")
      printf "  %-22s", "kernel"
      for (i = 1; i <= 4; i++) printf " %18s", order[i]
      printf "\n"
      programs = split(lists, line, "\n")
      for (p = 1; p <= programs; p++) {
        count = split(line[p], kernels, " ") - 1
        for (k = 1; k <= count; k++) {
          row = kernels[1] "/" kernels[k + 1]
          if (!((row, "crlf_text") in gbs)) continue
          simpler = ""
          for (j = k + 1; j <= count; j++) if ((kernels[1] "/" kernels[j + 1], "crlf_text") in gbs) { simpler = kernels[1] "/" kernels[j + 1]; break }
          printf "  %-22s", row
          for (i = 1; i <= 4; i++) {
            v = gbs[row, order[i]]
            if (simpler != "") printf " %7.2f (%5.2fx)", v, v / gbs[simpler, order[i]]
            else printf " %7.2f         ", v
          }
          printf "\n"
        }
      }
    }'
  exit 0
fi

build=${1:-build}
crstrip=$build/line_endings/crstrip
crplus=$build/line_endings/crplus
runs=${RUNS:-11}
size_mb=${SIZE_MB:-500}
out_modes=${OUT:-file null pipe}
baseline=${BASELINE:-}
for program in "$crstrip" "$crplus" ${baseline:+"$baseline/crstrip" "$baseline/crplus"}; do
  [ -x "$program" ] || { echo "no program at $program: build first" >&2; exit 1; }
done
# The cases timed on long inputs, the baseline's beside each program's when there is one.
long_names="crstrip ${baseline:+base_crstrip }dd_lf tr cat dd crplus ${baseline:+base_crplus }dd_crlf"
for out_mode in $out_modes; do
  case $out_mode in null | file | pipe) ;; *) echo "OUT must be null, file or pipe" >&2; exit 1 ;; esac
done

work=$(mktemp -d)
# The busy loops, if any run, end with the script however it ends.
trap 'stop_busy; rm -rf "$work"' EXIT
trap 'exit 1' INT TERM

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

# The programs must give the same bytes as the references before their times mean anything.
"$crstrip" < "$work/crlf" > "$work/check"
cmp -s "$work/check" "$work/lf" || { echo "crstrip output differs from tr -d '\\r'" >&2; exit 1; }
"$crplus" < "$work/lf" > "$work/check"
cmp -s "$work/check" "$work/crlf" || { echo "crplus output differs from the CR-LF original" >&2; exit 1; }
if [ -n "$baseline" ]; then
  "$baseline/crstrip" < "$work/crlf" | cmp -s - "$work/lf" || { echo "the baseline's crstrip output differs" >&2; exit 1; }
  "$baseline/crplus" < "$work/lf" | cmp -s - "$work/crlf" || { echo "the baseline's crplus output differs" >&2; exit 1; }
fi
rm -f "$work/check"
# Let the new files reach the disk now rather than while the programs are timed.
sync

# Each run writes a fresh file, as a real conversion does; the old one is
# removed first, so that no run pays for freeing another's pages.
# Under OUT=pipe every command writes into a pipe that `cat > /dev/null` reads.
# Each run's figures are those of the command alone (timing.sh's alone):
# its wall-clock time, and the processor time of its process and its
# threads, without the removal before it or the pipe's reader.
fresh() { if [ "$out" != /dev/null ]; then rm -f "$out"; fi; }
sink() { if [ "$out_mode" = pipe ]; then alone "$@" | cat > /dev/null; else alone "$@" > "$out"; fi; }
run_crstrip() { fresh; sink "$crstrip" < "$work/crlf"; }
run_tr() { fresh; sink tr -d '\r' < "$work/crlf"; }
run_cat() { fresh; sink cat < "$work/crlf"; }
run_dd() { fresh; sink dd bs=128K status=none < "$work/crlf"; }
run_crplus() { fresh; sink "$crplus" < "$work/lf"; }
run_base_crstrip() { fresh; sink "$baseline/crstrip" < "$work/crlf"; }
run_base_crplus() { fresh; sink "$baseline/crplus" < "$work/lf"; }
# The limits: a plain copy of each program's output.
run_dd_lf() { fresh; sink dd bs=128K status=none < "$work/lf"; }
run_dd_crlf() { fresh; sink dd bs=128K status=none < "$work/crlf"; }

out_to() { if [ "$out_mode" = file ]; then out=$work/out; else out=/dev/null; fi; }
limit_of() {
  case $1 in
    file) echo 1.05 ;;
    null) echo 1.2 ;;
    pipe) echo 1.1 ;;
  esac
}
# Wall-clock and processor-time ratios of one program to another case.
ratios() {
  printf '  %-34s %6.2f wall  %6.2f cpu%s\n' "$1" "$(ratio "${WALL[$2]}" "${WALL[$3]}")" \
    "$(ratio "${CPU[$2]}" "${CPU[$3]}")" "${4:-}"
}

for out_mode in $out_modes; do
  out_to
  alternate $long_names
  echo "input: $(stat -c %s "$work/crlf") bytes CR-LF text ($(stat -c %s "$work/lf") as LF text), output to $out_mode, $runs runs each, medians"
  print_medians $long_names
  verdict "tr / crstrip, wall" "$(ratio "${WALL[tr]}" "${WALL[crstrip]}")" at_least 2.5
  limit=$(limit_of "$out_mode")
  verdict "crstrip / dd of its output, wall" "$(ratio "${WALL[crstrip]}" "${WALL[dd_lf]}")" at_most $limit
  verdict "crplus / dd of its output, wall" "$(ratio "${WALL[crplus]}" "${WALL[dd_crlf]}")" at_most $limit
  if [ "$out_mode" = file ]; then
    for p in crstrip crplus; do
      verdict "$p / cat, wall" "$(ratio "${WALL[$p]}" "${WALL[cat]}")" at_most 1.1
      verdict "$p / cat, cpu" "$(ratio "${CPU[$p]}" "${CPU[cat]}")" at_most 1.1
    done
  elif [ "$out_mode" = null ]; then
    verdict "crstrip / cat, wall" "$(ratio "${WALL[crstrip]}" "${WALL[cat]}")" at_most 1.3
    verdict "crplus / cat, wall" "$(ratio "${WALL[crplus]}" "${WALL[cat]}")" at_most 1.2
  fi
  if [ -n "$baseline" ]; then
    # The threads may cost processor time beyond the one-thread loop's,
    # but no more than this much.
    for p in crstrip crplus; do
      verdict "$p / the baseline's, cpu" "$(ratio "${CPU[$p]}" "${CPU[base_$p]}")" at_most 1.3
    done
  fi
  # Beside the targets, not judged: both times against the limits, a copy
  # of the input and the baseline.
  ratios "crstrip / dd of its output" crstrip dd_lf
  ratios "crplus / dd of its output" crplus dd_crlf
  for p in crstrip crplus; do
    ratios "$p / dd" $p dd "  (a copy of the input, for comparison)"
  done
  if [ -n "$baseline" ]; then
    for p in crstrip crplus; do ratios "$p / the baseline's" $p base_$p; done
  fi
  fresh
done

# The same on a busy machine: one busy loop per processor runs beside
# every run, so that each thread of the programs competes for its
# processor as on a machine converting many files at once. The threaded
# path must not fall behind the baseline (the one-thread loop) there.
busy_names="crstrip ${baseline:+base_crstrip }dd_lf crplus ${baseline:+base_crplus }dd_crlf"
if [ "${BUSY:-1}" != 0 ]; then
  start_busy
  for out_mode in $out_modes; do
    out_to
    alternate $busy_names
    echo "busy: $(nproc) busy loops beside each run, output to $out_mode, $runs runs each, medians"
    print_medians $busy_names
    for p in crstrip crplus; do
      dd_case=dd_lf
      if [ $p = crplus ]; then dd_case=dd_crlf; fi
      verdict "$p / dd of its output, wall" "$(ratio "${WALL[$p]}" "${WALL[$dd_case]}")" at_most 1.3
      ratios "$p / dd of its output" $p $dd_case
    done
    if [ -n "$baseline" ]; then
      for p in crstrip crplus; do
        verdict "$p / the baseline's, wall" "$(ratio "${WALL[$p]}" "${WALL[base_$p]}")" at_most 1.0
        ratios "$p / the baseline's" $p base_$p
      done
    fi
    fresh
  done
  stop_busy
fi

# Short inputs start no thread: a one-line file and a 4 KiB one cost what
# the process's start costs, which cat, too, pays; the target allows the
# noise of such batches. Each run is a loop of SHORT_RUNS starts, so that
# the clock's grain does not show.
short_runs=${SHORT_RUNS:-200}
printf 'a' > "$work/one_byte"
head -c 4096 "$work/crlf" > "$work/crlf_4k"
head -c 4096 "$work/lf" > "$work/lf_4k"
starts() { local i; for ((i = 0; i < short_runs; i++)); do "$1" < "$2" > /dev/null; done; }
run_crstrip_1() { starts "$crstrip" "$work/one_byte"; }
run_crplus_1() { starts "$crplus" "$work/one_byte"; }
run_cat_1() { starts cat "$work/one_byte"; }
run_crstrip_4k() { starts "$crstrip" "$work/crlf_4k"; }
run_crplus_4k() { starts "$crplus" "$work/lf_4k"; }
run_cat_4k() { starts cat "$work/crlf_4k"; }
run_base_crstrip_1() { starts "$baseline/crstrip" "$work/one_byte"; }
run_base_crplus_1() { starts "$baseline/crplus" "$work/one_byte"; }
run_base_crstrip_4k() { starts "$baseline/crstrip" "$work/crlf_4k"; }
run_base_crplus_4k() { starts "$baseline/crplus" "$work/lf_4k"; }
short_names="crstrip_1 crplus_1 ${baseline:+base_crstrip_1 base_crplus_1 }cat_1 crstrip_4k crplus_4k ${baseline:+base_crstrip_4k base_crplus_4k }cat_4k"
alternate $short_names
echo "short inputs: 1 byte and 4 KiB, ${short_runs} starts a run, $runs runs each, medians per start"
for name in $short_names; do
  awk -v n="$name" -v w="${WALL[$name]}" -v r="$short_runs" 'BEGIN { printf "  %-12s wall %9.0f us\n", n, w * 1000 / r }'
done
for size in 1 4k; do
  for p in crstrip crplus; do
    verdict "$p / cat, $size input, wall" "$(ratio "${WALL[${p}_$size]}" "${WALL[cat_$size]}")" at_most 1.1
  done
done
if [ -n "$baseline" ]; then
  for size in 1 4k; do
    for p in crstrip crplus; do
      printf '  %-34s %6.2f wall\n' "$p / the baseline's, $size input" "$(ratio "${WALL[${p}_$size]}" "${WALL[base_${p}_$size]}")"
    done
  done
fi

if [ -x /usr/bin/time ]; then
  rss() { /usr/bin/time -f %M "$1" < "$2" 2>&1 > /dev/null | tail -n 1; }
  for f in crlf lf; do
    head -c $(( $(stat -c %s "$work/$f") / 100 )) "$work/$f" > "$work/${f}_1"
    head -c $(( $(stat -c %s "$work/$f") / 10 )) "$work/$f" > "$work/${f}_10"
  done
  echo "peak memory (max RSS, KiB) on $(stat -c %s "$work/crlf_1"), $(stat -c %s "$work/crlf_10") and $(stat -c %s "$work/crlf") bytes of input:"
  printf '  crstrip  %6s %6s %6s\n' "$(rss "$crstrip" "$work/crlf_1")" "$(rss "$crstrip" "$work/crlf_10")" "$(rss "$crstrip" "$work/crlf")"
  printf '  crplus   %6s %6s %6s\n' "$(rss "$crplus" "$work/lf_1")" "$(rss "$crplus" "$work/lf_10")" "$(rss "$crplus" "$work/lf")"
  if [ -n "$baseline" ]; then
    printf '  base_crstrip %6s %6s %6s\n' "$(rss "$baseline/crstrip" "$work/crlf_1")" "$(rss "$baseline/crstrip" "$work/crlf_10")" "$(rss "$baseline/crstrip" "$work/crlf")"
    printf '  base_crplus  %6s %6s %6s\n' "$(rss "$baseline/crplus" "$work/lf_1")" "$(rss "$baseline/crplus" "$work/lf_10")" "$(rss "$baseline/crplus" "$work/lf")"
  fi
  printf '  cat      %6s %6s %6s\n' "$(rss cat "$work/crlf_1")" "$(rss cat "$work/crlf_10")" "$(rss cat "$work/crlf")"
else
  echo "peak memory: /usr/bin/time is not installed, skipped"
fi

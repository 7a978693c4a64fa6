#!/usr/bin/env bash
# Builds the fuzz targets (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs each for a while; fails when any target finds a crash, a broken
# invariant, a leak, a hang or runaway memory.
#
# Usage: tests/fuzz/run.sh [SECONDS] [TARGET...]
#   SECONDS  how long each target runs (default 30; CI uses 30)
#   TARGET   targets to run (default: all of them)
#
# Each target grows its own corpus in build-fuzz/corpus/<target>, so a
# later run goes on from where the last one ended; the seeds in
# tests/fuzz/<target>/ are read but never written. An input that fails is
# kept in build-fuzz/findings/: once the fault is mended, copy it into
# tests/fuzz/<target>/ and the test suite replays it from then on.
set -uo pipefail
cd "$(dirname "$0")/../.."

seconds=${1:-30}
shift || true
targets=("$@")
cmake --preset fuzz >/dev/null && cmake --build --preset fuzz || exit 1

build=build-fuzz
# By default every target tests/fuzz/CMakeLists.txt builds.
if [ ${#targets[@]} -eq 0 ]; then
  for program in "$build"/tests/fuzz/fuzz_*; do
    [ -x "$program" ] && targets+=("${program##*/fuzz_}")
  done
fi
mkdir -p "$build/corpus" "$build/findings" "$build/logs"
failures=0
summary=()
for target in "${targets[@]}"; do
  program=$build/tests/fuzz/fuzz_$target
  seeds=tests/fuzz/$target
  [ -x "$program" ] && [ -d "$seeds" ] || { echo "run.sh: no target $target" >&2; exit 1; }
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$build/findings/$target-")
  case $target in
    # Lines longer than the search's and the copy's buffers must be reachable.
    start_detector) options+=(-max_len=12000 -close_fd_mask=3) ;;  # its warnings would flood the log
    split_copy | listing) options+=(-max_len=20000) ;;
    *) options+=(-max_len=4096) ;;
  esac
  mkdir -p "$build/corpus/$target"
  log=$build/logs/$target.log
  echo "fuzzing $target for $seconds s"
  "$program" "${options[@]}" "$build/corpus/$target" "$seeds" >"$log" 2>&1
  status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  time=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
  if [ $status -eq 0 ]; then
    result=clean
  else
    result="FAILED (status $status)"
    failures=$((failures + 1))
    echo "---- $target: last lines of $log"
    tail -40 "$log"
  fi
  summary+=("$(printf '%-16s %12s runs %6s s  %s' "$target" "${runs:-?}" "${time:-?}" "$result")")
done

echo "---- fuzzing summary"
printf '%s\n' "${summary[@]}"
echo "fuzz: $((${#targets[@]} - failures)) passed, $failures failed"
if [ $failures -ne 0 ]; then
  echo "findings kept in $build/findings/" >&2
  exit 1
fi

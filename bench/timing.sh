# Sourced by the bench scripts: times runs of shell functions side by side,
# alternating, and prints medians, ratios and verdicts against targets.
#
#   runs=11; alternate a b c     runs run_a, run_b and run_c runs times each,
#                                rotating their order, after one warm-up run;
#                                WALL[x] and CPU[x] then hold the median
#                                wall-clock and processor (user + system)
#                                milliseconds of run_x
#   verdict LABEL VALUE at_most|at_least TARGET
#                                prints one line: the ratio beside its target
#                                and MET or MISSED
#   alone CMD...                 inside a run_x: runs CMD and records its own
#                                wall-clock and processor time (wait4's
#                                rusage: the process and its threads, not the
#                                rest of a pipeline), which measure then gives
#                                for that run in place of the whole run's
#   start_busy / stop_busy       one busy loop per processor (nproc) beside
#                                the runs, ended by their process ids; a
#                                script that starts them calls stop_busy in
#                                its EXIT trap

declare -A WALL CPU

# Prints "wall cpu" in milliseconds for one run of the command: of the
# command CMD a run gave `alone`, where it did, else of the whole run.
measure() {
  local report
  ALONE_TIMES=$(mktemp)
  export ALONE_TIMES
  report=$( { TIMEFORMAT='%3R %3U %3S'; time "$@" 2>/dev/null; } 2>&1 >/dev/null )
  if [ -s "$ALONE_TIMES" ]; then
    tail -n 1 "$ALONE_TIMES"
  else
    awk -v r="$report" 'BEGIN { split(r, t, " "); printf "%.3f %.3f\n", t[1] * 1000, (t[2] + t[3]) * 1000 }'
  fi
  rm -f "$ALONE_TIMES"
  unset ALONE_TIMES
}

# Runs the command as a child of its own and appends "wall cpu" in
# milliseconds to $ALONE_TIMES: from its start to wait4's return, and
# the user and system time wait4 gives for it and its threads. The clock
# starts after the interpreter's own start, so that costs no run anything.
alone() {
  python3 -c '
import os, sys, time
start = time.monotonic()
pid = os.fork()
if pid == 0:
    try:
        os.execvp(sys.argv[1], sys.argv[1:])
    finally:
        os._exit(127)
_, status, usage = os.wait4(pid, 0)
wall = (time.monotonic() - start) * 1000
with open(os.environ["ALONE_TIMES"], "a") as times:
    times.write("%.3f %.3f\n" % (wall, (usage.ru_utime + usage.ru_stime) * 1000))
sys.exit(os.waitstatus_to_exitcode(status))
' "$@"
}

BUSY_PIDS=()
start_busy() {
  local k
  for ((k = 0; k < $(nproc); k++)); do
    ( while :; do :; done ) &
    BUSY_PIDS+=($!)
  done
}
stop_busy() {
  local pid
  for pid in "${BUSY_PIDS[@]}"; do kill "$pid" 2> /dev/null || true; done
  for pid in "${BUSY_PIDS[@]}"; do wait "$pid" 2> /dev/null || true; done
  BUSY_PIDS=()
}

median() {
  tr ' ' '\n' <<< "$1" | grep . | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

alternate() {
  local names=("$@") name r k result
  declare -A walls cpus
  for name in "${names[@]}"; do "run_$name" > /dev/null 2>&1 || true; walls[$name]=""; cpus[$name]=""; done
  for ((r = 0; r < runs; r++)); do
    # Rotate the order so that no program always runs right after the same one.
    for ((k = 0; k < ${#names[@]}; k++)); do
      name=${names[$(( (r + k) % ${#names[@]} ))]}
      result=$(measure "run_$name")
      walls[$name]+="${result% *} "
      cpus[$name]+="${result#* } "
    done
  done
  for name in "${names[@]}"; do
    WALL[$name]=$(median "${walls[$name]}")
    CPU[$name]=$(median "${cpus[$name]}")
  done
}

# Prints the medians of the named runs, one line each.
print_medians() {
  local name
  for name in "$@"; do
    printf '  %-12s wall %9.1f ms   cpu %9.1f ms\n' "$name" "${WALL[$name]}" "${CPU[$name]}"
  done
}

verdict() {
  awk -v label="$1" -v value="$2" -v way="$3" -v target="$4" 'BEGIN {
    met = (way == "at_most") ? value <= target : value >= target
    printf "  %-34s %6.2f  (target: %s %s)  %s\n", label, value, (way == "at_most" ? "at most" : "at least"), target, (met ? "MET" : "MISSED")
  }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", (b > 0 ? a / b : 0) }'; }

# What the peelarc benches share besides: the program, a work directory,
# and timing pairs of runs each in a directory of its own.
#
#   bench_program SCRIPT PATH    sets PROGRAM to PATH made absolute, or stops
#                                with "SCRIPT: no program at PATH (build it first)"
#   bench_work_dir SCRIPT        makes a fresh directory under ${TMPDIR:-/tmp},
#                                removed at exit, enters it, and points TMP (the
#                                spool directory) at it; WORK is its path
#   same_files SCRIPT A B        runs A and B each in a new directory: both must
#                                succeed and make the same files, or it stops
#   time_pair OURS THEIRS        times OURS and THEIRS runs times each, each run
#                                in a fresh directory, alternating which goes
#                                first, after a warm-up run of each; sets OURS_US
#                                and THEIRS_US to the medians in microseconds
#   mail_header PART PARTS       prints the mail header and cut line the
#                                generated archives arrive under, "part PART of PARTS"
#   tiny_archives N              writes N tiny archives, each a script of one
#                                one-line member ending in "exit 0", to
#                                tiny/part0001 on, and all N mailed one after
#                                the other to tiny.shar

bench_program() {
  PROGRAM=$2
  case $PROGRAM in /*) ;; *) PROGRAM=$(pwd)/$PROGRAM ;; esac
  [ -x "$PROGRAM" ] || { echo "$1: no program at $PROGRAM (build it first)" >&2; exit 1; }
}

bench_work_dir() {
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  trap 'cd /; rm -rf "$WORK"' EXIT
  trap 'exit 1' INT TERM
  cd "$WORK"
  export TMP="$WORK"
}

same_files() {
  mkdir check.a check.b
  if ! (cd check.a && "$2") > /dev/null 2> check.err || ! (cd check.b && "$3") > /dev/null 2>> check.err; then
    echo "$1: $2 or $3 failed:" >&2
    cat check.err >&2
    exit 1
  fi
  if ! diff -r check.a check.b > /dev/null; then
    echo "$1: $2 and $3 recreate different files" >&2
    exit 1
  fi
  rm -rf check.a check.b check.err
}

mail_header() {
  cat <<HEADER
From: Bench Mark <bench@example.org>
Newsgroups: comp.sources.misc
Subject: generated files, part $1 of $2
Date: Mon, 21 Dec 2026 08:00:00 GMT

These are generated text files for timing.

---- cut here ----
HEADER
}

tiny_archives() {
  mkdir tiny
  awk -v n="$1" 'BEGIN {
    for (i = 1; i <= n; i++) {
      part = sprintf("tiny/part%04d", i)
      printf "#!/bin/sh\necho x - t%04d.txt\ncat > t%04d.txt << \x27END_OF_FILE\x27\n", i, i > part
      printf "tiny member %d\nEND_OF_FILE\nexit 0\n", i > part
      close(part)
      printf "From: Bench Mark <bench@example.org>\nSubject: tiny part %d\n\n", i > "tiny.shar"
      while ((getline line < part) > 0) print line > "tiny.shar"
      close(part)
    }
  }'
}

# timed_in_fresh_dir OUTFILE FUNCTION: runs FUNCTION in a new directory,
# made and removed outside the timing, standard output to /dev/null, and
# appends its wall-clock microseconds to OUTFILE. The clock is bash's own,
# read without starting a process.
fresh_dirs=0
timed_in_fresh_dir() {
  local out=$1 command=$2 start end
  fresh_dirs=$((fresh_dirs + 1))
  mkdir "out.$fresh_dirs"
  cd "out.$fresh_dirs"
  start=${EPOCHREALTIME/[.,]/}
  "$command" > /dev/null 2>&1 || true
  end=${EPOCHREALTIME/[.,]/}
  cd ..
  echo $((10#$end - 10#$start)) >> "$out"
  rm -rf "out.$fresh_dirs"
}

time_pair() {
  local ours=$1 theirs=$2 i
  : > pair.ours
  : > pair.theirs
  timed_in_fresh_dir /dev/null "$ours" # warm the caches
  timed_in_fresh_dir /dev/null "$theirs"
  for ((i = 0; i < runs; i++)); do
    # Alternate which side goes first, so neither always gets the warmer machine.
    if ((i % 2 == 0)); then
      timed_in_fresh_dir pair.ours "$ours"
      timed_in_fresh_dir pair.theirs "$theirs"
    else
      timed_in_fresh_dir pair.theirs "$theirs"
      timed_in_fresh_dir pair.ours "$ours"
    fi
  done
  OURS_US=$(median "$(cat pair.ours)")
  THEIRS_US=$(median "$(cat pair.theirs)")
  rm -f pair.ours pair.theirs
}

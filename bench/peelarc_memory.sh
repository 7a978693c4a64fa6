#!/usr/bin/env bash
# Shows that peelarc's memory does not grow with the archive it streams.
#
# Builds, in a temporary directory, a small and a large shell archive, each
# of a few large here-document members, and streams each through peelarc's
# standard input twice: as a file (peelarc < ARCHIVE) and through a pipe
# (cat ARCHIVE | peelarc). Standard input is copied to the spool file and
# from there into the shell in fixed blocks, so peelarc's peak resident
# memory should be the same for both sizes. Prints the peaks and the ratio
# large / small. Each run unpacks into a fresh directory, which is checked
# to hold every member's bytes and then removed.
#
# Two figures per run:
#   peelarc alone   peelarc's own high-water mark (VmHWM in /proc/PID/status).
#                   It only ever rises, so reading it every 20 ms until
#                   peelarc ends, all the while it waits for its last shell,
#                   gives its peak.
#   with its shell  /usr/bin/time -f %M: the largest peak of peelarc and of
#                   the shells it started and waited for. sh keeps a whole
#                   here-document in memory while it runs it, so this figure
#                   follows the largest member. The line "sh < ARCHIVE" is
#                   that shell alone, for comparison.
#
# Usage: bench/peelarc_memory.sh [PEELARC] [SIZE_MB]
#   PEELARC   the program to measure (default: build/unpacker/peelarc)
#   SIZE_MB   size of the large archive in MB (default: 300)
#   SMALL_MB=3 MEMBERS=3   size of the small archive, members per archive
# Needs about three times SIZE_MB of free space under ${TMPDIR:-/tmp}: the
# archive, peelarc's spool file (TMP is set to the temporary directory) and
# the unpacked files.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/timing.sh"

bench_program peelarc_memory.sh "${1:-build/unpacker/peelarc}"
peelarc=$PROGRAM
size_mb=${2:-300}
small_mb=${SMALL_MB:-3}
members=${MEMBERS:-3}

if [ ! -r /proc/self/status ]; then
  echo "peelarc_memory.sh: needs /proc to read peelarc's memory" >&2
  exit 1
fi
gnu_time=/usr/bin/time
if ! "$gnu_time" -f %M -o /dev/null true 2> /dev/null; then
  echo "peelarc_memory.sh: GNU time is not at /usr/bin/time (apt-get install time): the figures with the shell are left out" >&2
  gnu_time=
fi

bench_work_dir peelarc-memory

# About a megabyte of text lines, none of them a here-document's end.
awk 'BEGIN {
  split("alpha bravo charlie delta echo foxtrot golf hotel india juliet " \
        "kilo lima mike november oscar papa quebec romeo sierra tango", w, " ")
  x = 7
  for (bytes = 0; bytes < 1000000; bytes += length(line) + 1) {
    line = sprintf("%7d:", NR++)
    while (length(line) < 64) {
      x = (x * 1103515245 + 12345) % 2147483648
      line = line " " w[int(x / 65536) % 20 + 1]
    }
    print line
  }
}' > block
block_size=$(wc -c < block)

# archive NAME MB: MEMBERS here-documents of MB / MEMBERS blocks each (at
# least one), from "#!/bin/sh" to "exit 0".
archive() {
  per_member=$(($2 / members))
  [ "$per_member" -gt 0 ] || per_member=1
  {
    echo "#!/bin/sh"
    echo "# A shell archive of $members generated files."
    m=1
    while [ $m -le "$members" ]; do
      echo "echo x - member$m.txt"
      echo "cat > member$m.txt << 'END_OF_FILE'"
      b=0
      while [ $b -lt "$per_member" ]; do
        cat block
        b=$((b + 1))
      done
      echo "END_OF_FILE"
      m=$((m + 1))
    done
    echo "exit 0"
  } > "$1"
  echo $((members * per_member * block_size)) > "$1.unpacked"
}

archive small.shar "$small_mb"
archive large.shar "$size_mb"

# Every run unpacks into out/, which must then hold all the members' bytes.
check_unpacked() {
  cd "$WORK"
  got=$(cat out/member*.txt 2> /dev/null | wc -c)
  want=$(cat "$1.unpacked")
  if [ "$got" != "$want" ]; then
    echo "peelarc_memory.sh: $2 on $1 recreated $got bytes, not $want" >&2
    exit 1
  fi
  rm -rf out
}

# own_peak PID: sets peak to peelarc's high-water mark in KiB, once it has
# ended. It runs in the shell that started peelarc, which alone may wait for it.
own_peak() {
  peak=0
  while hwm=$(awk '$1 == "VmHWM:" { print $2 }' "/proc/$1/status" 2> /dev/null) && [ -n "$hwm" ]; do
    peak=$hwm
    sleep 0.02
  done
  if ! wait "$1"; then
    echo "peelarc_memory.sh: peelarc failed" >&2
    exit 1
  fi
}

alone_file() {
  mkdir out && cd out
  "$peelarc" < "../$1" > /dev/null &
  own_peak $!
  check_unpacked "$1" "peelarc < ARCHIVE"
  echo "$peak"
}

alone_pipe() {
  mkdir out && cd out
  cat "../$1" | "$peelarc" > /dev/null &
  own_peak $!
  check_unpacked "$1" "cat ARCHIVE | peelarc"
  echo "$peak"
}

with_shell_file() {
  mkdir out && cd out
  "$gnu_time" -f %M -o ../rss "$peelarc" < "../$1" > /dev/null
  check_unpacked "$1" "peelarc < ARCHIVE"
  cat rss
}

with_shell_pipe() {
  mkdir out && cd out
  cat "../$1" | "$gnu_time" -f %M -o ../rss "$peelarc" > /dev/null
  check_unpacked "$1" "cat ARCHIVE | peelarc"
  cat rss
}

shell_alone() {
  mkdir out && cd out
  "$gnu_time" -f %M -o ../rss sh < "../$1" > /dev/null
  check_unpacked "$1" "sh < ARCHIVE"
  cat rss
}

line() {
  label=$1 how=$2
  a=$($how small.shar)
  b=$($how large.shar)
  awk -v l="$label" -v a="$a" -v b="$b" 'BEGIN { printf "  %-38s %9d %9d   %6.2f\n", l, a, b, b / a }'
}

echo "peelarc: $peelarc"
echo "archives: $members here-document members each; small $(wc -c < small.shar) bytes, large $(wc -c < large.shar) bytes"
echo "peak resident memory, KiB                  small     large   large/small"
line "peelarc < ARCHIVE, peelarc alone" alone_file
line "cat ARCHIVE | peelarc, peelarc alone" alone_pipe
if [ -n "$gnu_time" ]; then
  line "peelarc < ARCHIVE, with its shell" with_shell_file
  line "cat ARCHIVE | peelarc, with its shell" with_shell_pipe
  line "sh < ARCHIVE" shell_alone
fi

#!/usr/bin/env bash
# What --no-shell costs beside sh doing the same unpacking, and that its
# memory does not follow the archive's size.
#
# Builds, in a temporary directory, and times, alternating (which goes
# first changes every run), in one run:
#   tiny:    peelarc --no-shell -e TINY     against  for PART; do sh PART; done
#   big:     peelarc --no-shell BIG         against  sh SCRIPT
#   bigsed:  peelarc --no-shell BIGSED      against  sh SEDSCRIPT
# where TINY is 1,000 tiny archives (a mail header and one small member
# each) in one file and PART each of them on its own, BIG a mailed
# archive of about 4 MB of here-documents of text (cat > F << 'END', as
# bench/peelarc.sh builds its archives), BIGSED the same with every line
# prefixed by X and each member written through sed 's/^X//', and SCRIPT
# and SEDSCRIPT the two without their mail header. Each run unpacks into a
# fresh directory, made and removed outside the timed part, and both sides
# are first checked to make the same files. Prints the medians and their
# ratio beside its target (tiny: at most 0.1; big and bigsed: at most 1,
# no slower than sh), with MET or MISSED.
#
# Then the memory: the peak resident size (GNU time's %M, the kernel's
# maxrss of the process, which starts no other) of peelarc --no-shell on
# archives of three large members at the sizes MEMORY_MB, a factor of ten
# apart, whose largest over smallest should be 1 (target: at most 1.1),
# and on one of MANY small members, where the plan of the one archive is
# what grows, bounded by the dialect's limits (shown, no target).
#
# Usage: bench/peelarc_no_shell.sh [PEELARC] [RUNS]
#   PEELARC  the program to measure (default: build/unpacker/peelarc)
#   RUNS     timed runs of each side per case (default: 15)
#   TINY=1000 FILES=300 LINES_PER_FILE=200   archives in TINY, here-documents in BIG
#   MEMORY_MB="4 40 400" MANY=4000           the memory case's archives
#   MODES="tiny big bigsed memory"           only these cases (default: all of them)
# Needs about four times the largest of MEMORY_MB of free space under ${TMPDIR:-/tmp}.
set -euo pipefail
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
. "$here/timing.sh"

bench_program peelarc_no_shell.sh "${1:-build/unpacker/peelarc}"
peelarc=$PROGRAM
runs=${2:-15}
tiny=${TINY:-1000}
files=${FILES:-300}
lines=${LINES_PER_FILE:-200}
memory_mb=${MEMORY_MB:-4 40 400}
many=${MANY:-4000}

generator=$here/generated_shar.sh
bench_work_dir peelarc-no-shell-bench

# Tiny archives: each on its own in tiny/, and mailed one after the other in TINY.
tiny_archives "$tiny"

sh "$generator" big 1 "$files" "$lines" > big.sh
# The same members, each line behind an X that sed takes away again.
awk '
  /^cat > .* << \x27END_OF_FILE\x27$/ { sub(/^cat/, "sed \x27s/^X//\x27"); print; body = 1; next }
  /^END_OF_FILE$/ { body = 0 }
  { print (body ? "X" : "") $0 }
' big.sh > bigsed.sh
{ mail_header 1 1; cat big.sh; } > big.shar
{ mail_header 1 1; cat bigsed.sh; } > bigsed.shar

tiny_no_shell() { "$peelarc" --no-shell -e ../tiny.shar; }
tiny_sh() { for part in ../tiny/part*; do sh "$part" || return 1; done; }
big_no_shell() { "$peelarc" --no-shell ../big.shar; }
big_sh() { sh ../big.sh; }
bigsed_no_shell() { "$peelarc" --no-shell ../bigsed.shar; }
bigsed_sh() { sh ../bigsed.sh; }

# case_of MODE SIZE TARGET: times MODE_no_shell against MODE_sh and prints one line.
case_of() {
  local mode=$1 size=$2 target=$3
  case " ${MODES:-$mode} " in *" $mode "*) ;; *) return 0 ;; esac
  same_files peelarc_no_shell.sh "${mode}_no_shell" "${mode}_sh"
  time_pair "${mode}_no_shell" "${mode}_sh"
  awk -v mode="$mode" -v a="$OURS_US" -v b="$THEIRS_US" -v size="$size" -v runs="$runs" -v target="$target" 'BEGIN {
    printf "%-7s %8d bytes  %2d runs  no-shell %9.2f ms  sh %9.2f ms  ratio %7.3f  target %.2f %s\n",
      mode, size, runs, a / 1000, b / 1000, a / b, target, a / b <= target ? "MET" : "MISSED"
  }'
}

# archive NAME MEMBERS MB: MEMBERS here-documents sharing MB megabytes of text lines.
archive() {
  awk -v members="$2" -v mb="$3" 'BEGIN {
    line = sprintf("%-69s", "a line of a generated member, never its end")
    per = int(mb * 1000000 / 70 / members)
    if (per < 1) per = 1
    print "#!/bin/sh"
    for (m = 1; m <= members; m++) {
      printf "echo x - m%05d.txt\nsed \x27s/^X//\x27 > m%05d.txt << \x27END_OF_FILE\x27\n", m, m
      for (l = 0; l < per; l++) print "X" line
      print "END_OF_FILE"
    }
    print "exit 0"
  }' > "$1"
}

# peak FILE: peelarc --no-shell's peak resident size in KiB on FILE.
peak() {
  mkdir out && cd out
  /usr/bin/time -f %M -o ../peak "$peelarc" --no-shell "../$1" > /dev/null ||
    { echo "peelarc_no_shell.sh: peelarc --no-shell failed on $1" >&2; exit 1; }
  cd .. && rm -rf out
  PEAK=$(cat peak)
}

memory_case() {
  case " ${MODES:-memory} " in *" memory "*) ;; *) return 0 ;; esac
  /usr/bin/time -f %M -o /dev/null true 2> /dev/null ||
    { echo "memory: GNU time is not at /usr/bin/time (apt-get install time), left out"; return 0; }
  local mb peaks="" shown="" first
  for mb in $memory_mb; do
    archive memory.shar 3 "$mb"
    peak memory.shar
    rm -f memory.shar
    peaks="$peaks $PEAK"
    shown="$shown, $mb MB $PEAK KiB"
  done
  echo "$peaks" | awk -v shown="${shown#, }" '{
    low = high = $1
    for (i = 2; i <= NF; i++) { if ($i < low) low = $i; if ($i > high) high = $i }
    printf "memory  3 members: %s  largest/smallest %.3f  target 1.10 %s\n", shown, high / low, high / low <= 1.10 ? "MET" : "MISSED"
  }'
  first=${memory_mb%% *}
  archive many.shar "$many" "$first"
  peak many.shar
  echo "memory  $many members in $first MB: $PEAK KiB (the plan of one archive; no target)"
}

echo "peelarc: $peelarc"
echo "tiny: $tiny archives, $(wc -c < tiny.shar) bytes; big: $files here-documents, $(wc -c < big.shar) bytes;" \
  "bigsed: $(wc -c < bigsed.shar) bytes"
case_of tiny "$(wc -c < tiny.shar)" 0.10
case_of big "$(wc -c < big.shar)" 1.00
case_of bigsed "$(wc -c < bigsed.shar)" 1.00
memory_case

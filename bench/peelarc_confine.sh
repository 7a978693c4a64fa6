#!/usr/bin/env bash
# What --confine costs peelarc: confined runs against the same runs plain.
#
# Builds, in a temporary directory, three inputs and times, alternating
# confined and plain (which goes first changes every run), in one run:
#   one:   peelarc --confine ONE        against  peelarc ONE
#   tiny:  peelarc --confine -e TINY    against  peelarc -e TINY
#   big:   peelarc --confine BIG        against  peelarc BIG
# where ONE is a tiny archive (a mail header and one small member), TINY
# is 1,000 such archives in one file, and BIG a mailed archive of about
# 4 MB of here-documents of text, built as bench/peelarc.sh builds its
# archives. Each run unpacks into a fresh directory, made and removed
# outside the timed part. Prints the medians of each case and, beside its
# target, the difference of the medians (one: what a confined run adds,
# at most 10 ms) or their ratio (tiny: at most 1.5; big: at most 1.05),
# with MET or MISSED. The warnings of a confined run, if this machine
# gives any, are shown once before the figures.
#
# Usage: bench/peelarc_confine.sh [PEELARC] [RUNS]
#   PEELARC  the program to measure (default: build/unpacker/peelarc)
#   RUNS     timed runs of each side per case (default: 15)
#   TINY=1000 FILES=300   archives in TINY, here-documents in BIG
#   MODES="one big"       only these cases (default: all of them)
# Runs as root and as an ordinary user; the work directory is made under
# ${TMPDIR:-/tmp}, which the user must be able to write.
set -euo pipefail
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
. "$here/timing.sh"

bench_program peelarc_confine.sh "${1:-build/unpacker/peelarc}"
peelarc=$PROGRAM
runs=${2:-15}
tiny=${TINY:-1000}           # archives in the file of tiny archives
files=${FILES:-300}          # here-documents in the big archive
lines=${LINES_PER_FILE:-200} # lines of about 68 bytes per here-document

# The archive generator the benchmarks share.
generator=$here/generated_shar.sh
# TMP, the spool directory and without namespaces the parent of the
# shell's private temporary directory, is the work directory, which goes
# at the end.
bench_work_dir peelarc-confine-bench

# One tiny archive, mailed: a header, then a script of one one-line member.
tiny_archive() {
  printf 'From: Bench Mark <bench@example.org>\nSubject: tiny part %d\n\n' "$1"
  printf '#!/bin/sh\necho x - t%04d.txt\n' "$1"
  printf 'cat > t%04d.txt << \x27END_OF_FILE\x27\ntiny member %d\nEND_OF_FILE\nexit 0\n' "$1" "$1"
}
tiny_archive 1 > one.shar
tiny_archives "$tiny"

# The big archive: $files here-documents of text lines after a mail header.
{
  mail_header 1 1
  sh "$generator" big 1 "$files" "$lines"
} > big.shar

one_confined() { "$peelarc" --confine ../one.shar; }
one_plain() { "$peelarc" ../one.shar; }
tiny_confined() { "$peelarc" --confine -e ../tiny.shar; }
tiny_plain() { "$peelarc" -e ../tiny.shar; }
big_confined() { "$peelarc" --confine ../big.shar; }
big_plain() { "$peelarc" ../big.shar; }

# case_of MODE SIZE difference|ratio TARGET: times MODE_confined against
# MODE_plain and prints one line.
case_of() {
  local mode=$1 size=$2 way=$3 target=$4
  case " ${MODES:-$mode} " in *" $mode "*) ;; *) return 0 ;; esac
  same_files peelarc_confine.sh "${mode}_confined" "${mode}_plain"
  time_pair "${mode}_confined" "${mode}_plain"
  awk -v mode="$mode" -v a="$OURS_US" -v b="$THEIRS_US" -v size="$size" -v runs="$runs" -v way="$way" -v target="$target" 'BEGIN {
    if (way == "difference") {
      value = (a - b) / 1000
      figure = sprintf("more %7.2f ms", value)
      goal = sprintf("target %s ms", target)
    } else {
      value = a / b
      figure = sprintf("ratio %7.3f", value)
      goal = sprintf("target %.2f", target)
    }
    printf "%-4s %8d bytes  %2d runs  confined %9.2f ms  plain %9.2f ms  %s  %s %s\n",
      mode, size, runs, a / 1000, b / 1000, figure, goal, value <= target ? "MET" : "MISSED"
  }'
}

echo "peelarc: $peelarc"
echo "user: $(id -un) (uid $(id -u)); kernel $(uname -r)"
echo "one: $(wc -c < one.shar) bytes; tiny: $tiny archives, $(wc -c < tiny.shar) bytes;" \
  "big: $files here-documents, $(wc -c < big.shar) bytes"
# What this machine cannot confine, as the confined run says it.
mkdir warn
(cd warn && one_confined) > /dev/null 2> warnings || true
rm -rf warn
if [ -s warnings ]; then
  echo "warnings of a confined run:"
  sed 's/^/  /' warnings
else
  echo "warnings of a confined run: none"
fi
case_of one "$(wc -c < one.shar)" difference 10
case_of tiny "$(wc -c < tiny.shar)" ratio 1.5
case_of big "$(wc -c < big.shar)" ratio 1.05

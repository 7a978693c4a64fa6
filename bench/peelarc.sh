#!/usr/bin/env bash
# Measures what peelarc adds to the shell that does the unpacking.
#
# Builds, in a temporary directory, a mailed shell archive of a few hundred
# generated text files (several megabytes), then times, alternating, in one
# run:
#   whole mode:  peelarc ARCHIVE           against  sh SCRIPT
#   split mode:  peelarc -e BOTH           against  sh SCRIPT1; sh SCRIPT2
#   stdin:       peelarc ARCHIVE           against  sh < SCRIPT
#   tiny:        peelarc -e TINY           against  for PART; do sh PART; done
#   copy:        peelarc BIG               against  cat BIG | cat
#   spool:       peelarc < BIG             against  peelarc BIG
# where SCRIPT is the archive without its mail header (what one would feed
# to sh by hand after cutting at the cut line), BOTH is two mailed archives
# one after the other, TINY is 1,000 tiny archives (each a header and one
# small member) in one file and PART each of them on its own, and BIG is a
# script of 200 MB. Each run unpacks into a fresh directory. Prints the
# median of each and the ratio peelarc / reference beside its target, with
# MET or MISSED. The stdin line tells peelarc's own share from the shell's:
# the shell that peelarc starts reads its script from standard input, which
# costs the shell itself a little more than reading a named file.
# bench/peelarc_confine.sh measures what --confine adds.
#
# The copy and spool cases measure peelarc's own cost: a stand-in sh on
# PATH (for this script only) discards its input as the second cat does.
# The spool case's standard input is a regular file, which peelarc reads in
# place; a piped one would still be copied into the spool.
#
# Usage: bench/peelarc.sh [PEELARC] [RUNS]
#   PEELARC  the program to measure (default: build/unpacker/peelarc)
#   RUNS     timed runs of each command per mode (default: 15)
#   TINY=1000 BIG_MB=200   archives in TINY, size of BIG
#   MODES="whole split"    only these cases (default: all of them)
# Needs about three times BIG_MB of free space under ${TMPDIR:-/tmp}.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/timing.sh"

bench_program peelarc.sh "${1:-build/unpacker/peelarc}"
peelarc=$PROGRAM
runs=${2:-15}
files=${FILES:-300}          # files per archive
lines=${LINES_PER_FILE:-200} # lines of about 70 bytes per file
tiny=${TINY:-1000}           # archives in the file of tiny archives
big_mb=${BIG_MB:-200}        # megabytes of the big script

# The archive generator the benchmarks share.
generator=$here/generated_shar.sh
bench_work_dir peelarc-bench

# script NAME SEED: a shell archive of $files here-documents, from its
# "#!/bin/sh" line to its closing "exit 0".
script() {
  sh "$generator" "$1" "$2" "$files" "$lines"
}

# mailed PART SCRIPT: SCRIPT as it arrives in the mail.
mailed() {
  mail_header "$1" 2
  cat "$2"
}

script one 1 > one.sh
script two 2 > two.sh
mailed 1 one.sh > one.shar
mailed 2 two.sh > two.shar
cat one.shar two.shar > both.shar

# Tiny archives: each a script of one one-line member ending in "exit 0",
# mailed one after the other in TINY.
tiny_archives "$tiny"

# The big script: a first line, then text lines the stand-in never looks at.
{
  echo "#!/bin/sh"
  awk -v mb="$big_mb" 'BEGIN {
    line = sprintf("%-69s", "# a line of a big script that the stand-in shell discards")
    for (n = mb * 1000000 / 70; n > 0; n--) print line
  }'
} > big.shar
mkdir standin
printf '#!/bin/sh\nexec cat > /dev/null\n' > standin/sh
chmod +x standin/sh
standin_path="$WORK/standin:$PATH"

whole_peelarc() { "$peelarc" ../one.shar; }
whole_sh() { sh ../one.sh; }
stdin_sh() { sh < ../one.sh; }
split_peelarc() { "$peelarc" -e ../both.shar; }
split_sh() { sh ../one.sh && sh ../two.sh; }
tiny_peelarc() { "$peelarc" -e ../tiny.shar; }
tiny_sh() { for part in ../tiny/part*; do sh "$part" || return 1; done; }
copy_peelarc() { PATH=$standin_path "$peelarc" ../big.shar; }
copy_cat() { cat ../big.shar | cat; }
spool_peelarc() { PATH=$standin_path "$peelarc" < ../big.shar; }

case_of() {
  local mode=$1 ours=$2 theirs=$3 size=$4 target=$5
  case " ${MODES:-$mode} " in *" $mode "*) ;; *) return 0 ;; esac
  same_files peelarc.sh "$ours" "$theirs"
  time_pair "$ours" "$theirs"
  awk -v mode="$mode" -v a="$OURS_US" -v b="$THEIRS_US" -v size="$size" -v runs="$runs" -v target="$target" 'BEGIN {
    verdict = target == "-" ? "(no target)" : sprintf("target %.2f %s", target, a / b <= target ? "MET" : "MISSED")
    printf "%-7s %9d bytes  %2d runs  peelarc %8.1f ms  reference %8.1f ms  ratio %.3f  %s\n",
      mode, size, runs, a / 1e3, b / 1e3, a / b, verdict
  }'
}

echo "peelarc: $peelarc"
echo "archives: $files files each, $(wc -c < one.shar) and $(wc -c < two.shar) bytes"
echo "tiny: $tiny archives of $(wc -c < tiny/part0001) bytes; big: $(wc -c < big.shar) bytes"
case_of whole whole_peelarc whole_sh "$(wc -c < one.shar)" 1.02
case_of split split_peelarc split_sh "$(wc -c < both.shar)" 1.05
case_of stdin whole_peelarc stdin_sh "$(wc -c < one.shar)" -
case_of tiny tiny_peelarc tiny_sh "$(wc -c < tiny.shar)" 1.05
case_of copy copy_peelarc copy_cat "$(wc -c < big.shar)" 1.10
case_of spool spool_peelarc copy_peelarc "$(wc -c < big.shar)" 1.25

#!/bin/sh
# Prints a generated shell archive of text files, from its "#!/bin/sh"
# line to its closing "exit 0": FILES here-documents (in directory NAME) of
# LINES lines of about 70 bytes each, the words drawn from SEED. The
# benchmarks unpack it.
#
# Usage: bench/generated_shar.sh NAME SEED FILES LINES
set -eu
awk -v name="$1" -v seed="$2" -v files="$3" -v lines="$4" 'BEGIN {
  split("alpha bravo charlie delta echo foxtrot golf hotel india juliet " \
        "kilo lima mike november oscar papa quebec romeo sierra tango", w, " ")
  print "#!/bin/sh"
  print "# This is a shell archive.  Remove anything before this line, then"
  print "# unpack it by saving it in a file and typing \"sh file\"."
  print "mkdir " name
  x = seed
  for (f = 1; f <= files; f++) {
    file = sprintf("%s/file%03d.txt", name, f)
    print "echo x - " file
    print "cat > \x27" file "\x27 << \x27END_OF_FILE\x27"
    for (l = 1; l <= lines; l++) {
      line = sprintf("%5d:", l)
      while (length(line) < 64) {
        x = (x * 1103515245 + 12345) % 2147483648
        line = line " " w[int(x / 65536) % 20 + 1]
      }
      print line
    }
    print "END_OF_FILE"
  }
  print "exit 0"
}'

#!/bin/sh
# Unpacks an archive into a new, empty directory and shows what it recreated.
# Usage: demo.sh PEELARC ARCHIVE OUTDIR
set -e
peelarc=$1 archive=$2 out=$3
rm -rf "$out"
mkdir -p "$out"
echo "\$ peelarc -d $out $archive"
"$peelarc" -d "$out" "$archive"
echo
echo "Recreated in $out:"
cd "$out"
find . -type f | sort | while read -r f; do
  printf '  %6d bytes  %s\n' "$(wc -c < "$f")" "${f#./}"
done

#!/bin/sh
# Shows each program of the suite at work on the files in examples/.
# Usage: demo.sh EXAMPLES OUTDIR PEELARC HASHBILL GLYPHWALL CRSTRIP CRPLUS GZFIND
set -e
examples=$1 out=$2 peelarc=$3 hashbill=$4 glyphwall=$5 crstrip=$6 crplus=$7 gzfind=$8

# Prints a command the way a user types it, then runs it.
show() {
  printf '\n$ %s\n' "$1"
  shift
  "$@"
}

echo "== peelarc: a mailed archive"
echo "The mail header and cut line that peelarc skips, then the script's first line:"
sed -n '1,/^#!/p' "$examples/hello.shar" | sed 's/^/  | /'
rm -rf "$out"
mkdir -p "$out"
# Named relative to the directory it unpacks into, as a user would.
cd "$examples/.."
archive=$(realpath --relative-to="$out" "$examples/hello.shar")
show "cd $(realpath --relative-to=. "$out") && peelarc $archive" \
  sh -c 'cd "$1" && "$2" "$3"' sh "$out" "$peelarc" "$archive"
echo "Recreated there:"
(cd "$out" && find . -type f | sort | sed 's|^\./|  |')

echo
echo "== hashbill and glyphwall: banners"
show "hashbill arcwares" "$hashbill" arcwares
show "glyphwall -j -m '*' OK" "$glyphwall" -j -m '*' OK

echo
echo "== crplus, then crstrip: LF to CR-LF and back"
show "printf 'one\\ntwo\\n' | crplus | od -c" sh -c 'printf "one\ntwo\n" | "$1" | od -c' sh "$crplus"
show "printf 'one\\ntwo\\n' | crplus | crstrip | od -c" \
  sh -c 'printf "one\ntwo\n" | "$1" | "$2" | od -c' sh "$crplus" "$crstrip"

echo
echo "== gzfind: where the payload of a package starts"
show "gzfind < examples/greeting.pkg" sh -c '"$1" < "$2"' sh "$gzfind" "$examples/greeting.pkg"
offset=$("$gzfind" < "$examples/greeting.pkg")
show "tail -c +$((offset + 1)) examples/greeting.pkg | gzip -dc" \
  sh -c 'tail -c +"$1" "$2" | gzip -dc' sh "$((offset + 1))" "$examples/greeting.pkg"

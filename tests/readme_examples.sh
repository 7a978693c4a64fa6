#!/bin/sh
# Runs the README's tested examples and compares what they print with what
# the README shows, so the README cannot drift from the programs.
#
# A tested example is a fenced block that opens with a line "```console".
# In it, a line that begins with "$ " is a command, and the lines up to the
# next command or the end of the block are what that command prints:
# standard output and standard error together, as a terminal shows them.
# The commands of one block run one after another in one sh (so "cd" and
# files made by one command hold for the next), from the top of a fresh
# copy of the source tree, with the programs under test first on PATH and
# LC_ALL=C. An exit status is checked where the README shows it ("; echo
# $?"). A command is one line. Other blocks ("```sh", plain "```", indented
# text), prose and tables are never run.
#
# In a cross build the programs run under ARCWARES_TEST_LAUNCHER (the
# emulator's words, split by blanks), told their argv[0] with the option
# ARCWARES_TEST_LAUNCHER_ARGV0.
#
# Usage: readme_examples.sh README SOURCE-DIR PROGRAM...
set -u
readme=$1 src=$2
shift 2

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
for program in "$@"; do
  case $program in
    /*) ;;
    *) program=$(pwd)/$program ;;
  esac
  if [ -n "${ARCWARES_TEST_LAUNCHER-}" ]; then
    # Found on PATH, the program sees its base name as argv[0].
    argv0=${ARCWARES_TEST_LAUNCHER_ARGV0:+"$ARCWARES_TEST_LAUNCHER_ARGV0 ${program##*/}"}
    printf '#!/bin/sh\nexec %s %s %s "$@"\n' "$ARCWARES_TEST_LAUNCHER" "$argv0" "$program" >"$work/bin/${program##*/}"
    chmod +x "$work/bin/${program##*/}"
  else
    ln -s "$program" "$work/bin/${program##*/}"
  fi
done

# One script and one expected transcript per tested block:
# block.N.sh, block.N.expected and block.N.line (where it starts).
awk -v dir="$work" '
  function finish() {
    close(script); close(expected)
    printf "%d\n", start > (dir "/block." n ".line"); close(dir "/block." n ".line")
    inblock = 0
  }
  inblock && /^```[ \t]*$/ { finish(); next }
  inblock {
    print > expected
    if (substr($0, 1, 2) == "$ ") {
      print "cat <<'\''README_COMMAND_END'\''" > script
      print > script
      print "README_COMMAND_END" > script
      print substr($0, 3) > script
    }
    next
  }
  /^```console[ \t]*$/ {
    n++; inblock = 1; start = NR
    script = dir "/block." n ".sh"; expected = dir "/block." n ".expected"
    print "exec 2>&1" > script
    printf "" > expected
  }
  END {
    if (inblock) { printf "README line %d: the console block never ends\n", start; exit 1 }
  }
' "$readme" || exit 1

failed=0 blocks=0
for script in "$work"/block.*.sh; do
  [ -e "$script" ] || break
  block=${script%.sh}
  blocks=$((blocks + 1))
  line=$(cat "$block.line")
  tree="$work/tree"
  rm -rf "$tree"
  mkdir "$tree"
  (cd "$src" && tar --exclude='./build' --exclude='./build-*' --exclude=./.git -cf - .) | (cd "$tree" && tar -xf -)
  (cd "$tree" && env -u LANGUAGE -u POSIXLY_CORRECT -u TMP LC_ALL=C PATH="$work/bin:$PATH" sh "$script" \
     </dev/null) >"$block.actual"
  if cmp -s "$block.expected" "$block.actual"; then
    echo "README line $line: as shown"
  else
    echo "README line $line: the output differs (- README, + run):"
    diff -u "$block.expected" "$block.actual" | tail -n +3
    failed=1
  fi
done
if [ "$blocks" -eq 0 ]; then
  echo "no \`\`\`console block in $readme"
  exit 1
fi
exit $failed

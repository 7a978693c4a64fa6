#!/bin/sh
# Runs the README's tested examples, or a man page's, and compares what
# they print with what the document shows, so that it cannot drift from the
# programs.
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
# A man page (a DOCUMENT whose name ends in .1) is read the same way, with
# its literal displays (.Bd -literal ... .Ed) whose first line begins with
# "$ " as the tested blocks; \e stands for a backslash and \& for nothing,
# and a command line that ends in a backslash or | goes on in the next. The
# pages name the examples where the package installs them,
# /usr/share/doc/arcwares/examples: the commands read the source tree's
# examples/ there instead, the output names them as the page does, and each
# block runs in an empty directory of its own, as a user would try it.
#
# In a cross build the programs run under ARCWARES_TEST_LAUNCHER (the
# emulator's words, split by blanks), told their argv[0] with the option
# ARCWARES_TEST_LAUNCHER_ARGV0.
#
# Usage: readme_examples.sh DOCUMENT SOURCE-DIR PROGRAM...
set -u
readme=$1 src=$2
shift 2
installed=/usr/share/doc/arcwares/examples
case $readme in
  *.1) man=1 ;;
  *) man=0 ;;
esac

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
awk -v dir="$work" -v man="$man" -v installed="$installed" '
  function finish() {
    close(script); close(expected)
    printf "%d\n", start > (dir "/block." n ".line"); close(dir "/block." n ".line")
    inblock = 0
  }
  # A command is shown as typed, then run.
  function run(command) {
    print "cat <<'\''README_COMMAND_END'\''" > script
    print command > script
    print "README_COMMAND_END" > script
    if (man) gsub(installed, dir "/tree/examples", command)
    print substr(command, 3) > script
  }
  # A man page display: the first line decides whether it is run.
  candidate && substr($0, 1, 2) != "$ " { candidate = 0; skipping = 1 }
  candidate {
    candidate = 0; n++; inblock = 1
    script = dir "/block." n ".sh"; expected = dir "/block." n ".expected"
    print "exec 2>&1" > script
    printf "" > expected
  }
  skipping { if (/^\.Ed/) skipping = 0; next }
  inblock && (man ? /^\.Ed/ : /^```[ \t]*$/) {
    if (command != "") { run(command); command = "" }
    finish(); next
  }
  inblock {
    if (man) { gsub(/\\e/, "\\"); gsub(/\\&/, "") }
    print > expected
    if (command != "") {
      command = command "\n" $0
    } else if (substr($0, 1, 2) == "$ ") {
      command = $0
    }
    if (command != "" && !(man && /(\\|\|)$/)) { run(command); command = "" }
    next
  }
  !man && /^```console[ \t]*$/ {
    n++; inblock = 1; start = NR
    script = dir "/block." n ".sh"; expected = dir "/block." n ".expected"
    print "exec 2>&1" > script
    printf "" > expected
  }
  man && /^\.Bd -literal/ { candidate = 1; start = NR }
  END {
    if (inblock || skipping) { printf "%s line %d: the block never ends\n", FILENAME, start; exit 1 }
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
  dir=$tree
  if [ "$man" = 1 ]; then
    dir=$work/cwd
    rm -rf "$dir"
    mkdir "$dir"
  fi
  (cd "$dir" && env -u LANGUAGE -u POSIXLY_CORRECT -u TMP LC_ALL=C PATH="$work/bin:$PATH" sh "$script" \
     </dev/null) >"$block.run"
  if [ "$man" = 1 ]; then
    sed "s|$tree/examples|$installed|g" "$block.run" >"$block.actual"
  else
    mv "$block.run" "$block.actual"
  fi
  if cmp -s "$block.expected" "$block.actual"; then
    echo "$readme line $line: as shown"
  else
    echo "$readme line $line: the output differs (- document, + run):"
    diff -u "$block.expected" "$block.actual" | tail -n +3
    failed=1
  fi
done
if [ "$blocks" -eq 0 ]; then
  echo "no tested block in $readme"
  exit 1
fi
exit $failed

#!/bin/sh
# packaging/dist.sh on a repository of its own, as a fresh clone has it (no
# tag): the tarball of a commit whose project() carries the version is made
# without a word; a commit of another version is refused, as is a tree with
# changes not committed; a tag of the version on another commit earns a
# note. Skipped (status 77) without git.
# Usage: dist_check.sh DIST_SH
set -u
dist=$1
command -v git >/dev/null || { echo "git is missing"; exit 77; }
# What a caller's environment says about changes or repositories is not
# this check's: .ci/debian-package lets dist take a changed tree.
unset ARCWARES_DIST_DIRTY_OK GIT_DIR GIT_WORK_TREE GIT_INDEX_FILE
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }
commit() { git -C "$work/repo" -c user.name=t -c user.email=t@example.org commit -q -a -m "$1"; }

git init -q "$work/repo"
printf 'project(arcwares VERSION 4.2.1 LANGUAGES CXX)\n' > "$work/repo/CMakeLists.txt"
git -C "$work/repo" add CMakeLists.txt
commit release

# Runs dist.sh for version $1 of commit $2; its status, output and errors
# land in $work/status, $work/out and $work/err.
run() {
  sh "$dist" "$work/repo" "$2" "arcwares-$1" "$work/arcwares-$1.tar.gz" >"$work/out" 2>"$work/err"
  echo $? > "$work/status"
}

run 4.2.1 HEAD
[ "$(cat "$work/status")" = 0 ] || fail "the release commit: status $(cat "$work/status")"
[ -s "$work/err" ] && fail "the release commit, no tag: $(cat "$work/err")"
tar -tzf "$work/arcwares-4.2.1.tar.gz" | grep -qx 'arcwares-4.2.1/CMakeLists.txt' ||
  fail "the tarball holds no arcwares-4.2.1/CMakeLists.txt"

run 4.3.0 HEAD
[ "$(cat "$work/status")" = 1 ] || fail "another version: status $(cat "$work/status")"
grep -qx 'dist: HEAD is not version 4.3.0: its CMakeLists.txt gives another in project()' "$work/err" ||
  fail "another version: $(cat "$work/err")"

echo change >> "$work/repo/CMakeLists.txt"
run 4.2.1 HEAD
[ "$(cat "$work/status")" = 1 ] || fail "a changed tree: status $(cat "$work/status")"
grep -q '^dist: the working tree has changes that are not committed; commit them,$' "$work/err" ||
  fail "a changed tree: $(cat "$work/err")"

git -C "$work/repo" tag v4.2.1
commit "after the release"
run 4.2.1 HEAD
[ "$(cat "$work/status")" = 0 ] || fail "past the tag: status $(cat "$work/status")"
[ "$(cat "$work/err")" = "dist: note: HEAD is not the commit tagged v4.2.1" ] || fail "past the tag: $(cat "$work/err")"
run 4.2.1 v4.2.1
[ -s "$work/err" ] && fail "the tagged commit: $(cat "$work/err")"

exit $status

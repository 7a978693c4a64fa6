#!/bin/sh
# Passes when the page's .Os names the suite at the version of the newest
# changelog entry (the footer a reader sees) and mandoc's lint has nothing
# to say about the page; the lint is skipped (status 77) on a machine
# without mandoc, the version is checked everywhere.
# Usage: man_lint.sh PAGE
set -eu
page=$1
changelog="$(dirname "$0")/../../packaging/changelog"

# The changelog's first line reads "arcwares (VERSION) DISTRIBUTION; ...".
version=$(sed -n '1s/^arcwares (\([^)]*\)) .*/\1/p' "$changelog")
if [ -z "$version" ]; then
  echo "$changelog: the first line does not read \"arcwares (VERSION) ...\""
  exit 1
fi
if ! grep -qxF ".Os arcwares $version" "$page"; then
  echo "$page: no \".Os arcwares $version\" line, the version of $changelog"
  grep '^\.Os' "$page" || true
  exit 1
fi

command -v mandoc >/dev/null 2>&1 || { echo "mandoc is not installed: skipped"; exit 77; }
# mandoc's status is not 0 when it has something to say: the text decides.
out=$(mandoc -T lint -W warning "$page" 2>&1) || true
[ -z "$out" ] && exit 0
printf '%s\n' "$out"
exit 1

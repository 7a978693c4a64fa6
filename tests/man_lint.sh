#!/bin/sh
# Passes when mandoc's lint has nothing to say about the page; skipped
# (status 77) on a machine without mandoc.
command -v mandoc >/dev/null 2>&1 || { echo "mandoc is not installed: skipped"; exit 77; }
out=$(mandoc -T lint -W warning "$1" 2>&1)
[ -z "$out" ] && exit 0
printf '%s\n' "$out"
exit 1

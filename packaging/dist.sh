#!/bin/sh
# Makes the release tarball NAME.tar.gz from a commit of the git tree at
# SOURCE: git archive with NAME/ as the prefix, compressed with gzip -9n.
# The tar members carry the commit's time and git's fixed modes, and gzip
# records no name or time, so the bytes depend on the commit alone.
# .gitattributes names what stays out (export-ignore).
# Usage: dist.sh SOURCE COMMIT NAME OUTPUT
set -eu
src=$1 commit=$2 name=$3 out=$4
cd "$src"
git rev-parse --verify --quiet "$commit^{commit}" >/dev/null || {
  echo "dist: $commit is not a commit of $src" >&2
  exit 1
}
# The tarball holds the commit, never the working tree: changes not
# committed are not in it. A release is made from a clean tree; anything
# else must be asked for.
if [ "$commit" = HEAD ] && [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  if [ "${ARCWARES_DIST_DIRTY_OK-}" != 1 ]; then
    echo "dist: the working tree has changes that are not committed; commit them," >&2
    echo "dist: or set ARCWARES_DIST_DIRTY_OK=1 to make the tarball of HEAD without them" >&2
    git status --short --untracked-files=no >&2
    exit 1
  fi
  echo "dist: the working tree has changes that are not committed; the tarball is HEAD's" >&2
fi
# The release is the commit whose project() carries the version: a clone
# of the repository brings no tag. Where a tag of the version is at hand
# and names another commit, that is worth a note.
version=${name##*-}
if ! git show "$commit:CMakeLists.txt" | grep -q "^project(arcwares VERSION $version[ )]"; then
  echo "dist: $commit is not version $version: its CMakeLists.txt gives another in project()" >&2
  exit 1
fi
tagged=$(git rev-parse --verify --quiet "v$version^{commit}" || true)
if [ -n "$tagged" ] && [ "$tagged" != "$(git rev-parse "$commit^{commit}")" ]; then
  echo "dist: note: $commit is not the commit tagged v$version" >&2
fi
tmp=$out.tmp
git archive --format=tar --prefix="$name/" "$commit" | gzip -9n > "$tmp"
mv "$tmp" "$out"
echo "$out"

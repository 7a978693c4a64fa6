#!/bin/sh
# Builds the source tree twice, from copies in two differently named
# directories (one build tree beside its source, one inside it), with a distribution's flags from the environment
# (dpkg-buildflags: CXXFLAGS with -g, CPPFLAGS, LDFLAGS), and compares the
# programs and compressed pages byte for byte. Also checks that CPPFLAGS
# reached the compiler.
# Usage: tests/scripts/reproducible_build.sh [SOURCE]
set -eu
src=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build() {
  tree=$1 out=$2
  mkdir -p "$tree/src"
  (cd "$src" && tar --exclude='./build' --exclude='./build-*' --exclude=./.git -cf - .) | (cd "$tree/src" && tar -xf -)
  (
    cd "$tree/src"
    eval "$(dpkg-buildflags --export=sh)"
    cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
      -DARCWARES_TESTS=OFF -DARCWARES_WERROR=ON >/dev/null
    cmake --build "$out" >/dev/null
  )
}

first=$work/first/out
second=$work/second-tree/elsewhere/src/build
build "$work/first" "$first"
build "$work/second-tree/elsewhere" "$second"

failed=0
for file in unpacker/peelarc block_banner/hashbill big_banner/glyphwall line_endings/crstrip \
            line_endings/crplus payload_finder/gzfind unpacker/peelarc.1.gz changelog.gz; do
  if cmp -s "$first/$file" "$second/$file"; then
    echo "identical: $file"
  else
    echo "DIFFERENT: $file"
    failed=1
  fi
done

# dpkg-buildflags puts -Wdate-time in CPPFLAGS.
if grep -q -- '-Wdate-time' "$first/compile_commands.json"; then
  echo "CPPFLAGS reached the compiler"
else
  echo "CPPFLAGS did not reach the compiler"
  failed=1
fi
exit $failed

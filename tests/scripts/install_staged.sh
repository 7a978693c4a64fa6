#!/bin/sh
# Usage: install_staged.sh SOURCE BUILD PREFIX [CMAKE-ARGUMENT]...
# Configures SOURCE in BUILD with the outer build's generator, compiler,
# flags and warning setting (the CMAKE-ARGUMENTs), installs it under PREFIX
# and lists what was installed.
set -eu
src=$1 build=$2 prefix=$3
shift 3
rm -rf "$prefix"
cmake -S "$src" -B "$build" "$@" -DARCWARES_TESTS=OFF -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
cmake --build "$build" >/dev/null
cmake --install "$build" >/dev/null
find "$prefix" -type f | sed "s|^$prefix/||" | sort

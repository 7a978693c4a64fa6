#!/bin/sh
# Usage: install_staged.sh SOURCE BUILD PREFIX CXX SANITIZE [TOOLCHAIN-FILE]
set -e
src=$1 build=$2 prefix=$3 cxx=$4 sanitize=$5 toolchain=${6-}
rm -rf "$prefix"
cmake -S "$src" -B "$build" -G Ninja ${toolchain:+"-DCMAKE_TOOLCHAIN_FILE=$toolchain"} -DCMAKE_BUILD_TYPE=Release -DARCWARES_TESTS=OFF \
  -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_CXX_COMPILER="$cxx" -DARCWARES_SANITIZE="$sanitize" -DARCWARES_WERROR=ON >/dev/null
cmake --build "$build" >/dev/null
cmake --install "$build" >/dev/null
find "$prefix" -type f | sed "s|^$prefix/||" | sort

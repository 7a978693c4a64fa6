#!/bin/sh
# Passes when the committed template holds exactly what xgettext finds in
# the sources now. Regenerate with: cmake --build build --target pot
xgettext=$1 pot=$2
shift 2
args=
while [ "$1" != "--" ]; do args="$args $1"; shift; done
shift
fresh=$(mktemp) || exit 1
trap 'rm -f "$fresh"' EXIT
# shellcheck disable=SC2086
"$xgettext" $args --output="$fresh" "$@" || exit 1
if ! diff -u "$pot" "$fresh"; then
  echo "po/arcwares.pot is out of date: cmake --build build --target pot"
  exit 1
fi

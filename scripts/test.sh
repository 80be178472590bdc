#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds everything and runs every test: the README's test command.
#   scripts/test.sh [PRESET] [extra cmake arguments...]
# PRESET is a configure preset of CMakePresets.json (default: default, which builds into
# build/); `-B DIR` among the arguments builds elsewhere. The preset turns the tests on, so a
# folder configured without them before (scripts/sample.sh) gets them all, and a run that
# finds no test fails.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/deps.sh"
preset=${1:-default}
[ $# -gt 0 ] && shift
cd "$here"
build=$(cmake --preset "$preset" "$@" | sed -n 's/^-- Build files have been written to: //p')
[ -n "$build" ] || { echo "test.sh: cmake --preset $preset wrote no build files" >&2; exit 1; }
cmake --build "$build" -j "$(nproc)"
ctest --preset "$preset" --test-dir "$build" -j "$(nproc)"

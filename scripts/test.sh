#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds everything and runs every test: the README's test command.
#   scripts/test.sh [BUILD_DIR] [extra cmake arguments...]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/deps.sh"
build=${1:-$here/build}
[ $# -gt 0 ] && shift
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"
cd "$build" && ctest --output-on-failure -j "$(nproc)"

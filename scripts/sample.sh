#!/bin/sh
# Builds everything and runs rbs on the bundled sample database: lists its tables, shows
# them, and exports them into one SQLite database, out/sample.sqlite (the README's first
# command).
#   scripts/sample.sh [BUILD_DIR]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/deps.sh"
build=${1:-$here/build}
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
rbs=$build/cli/rbs
set -x
"$rbs" tables "$here/examples/SAMPLE"
"$rbs" show "$here/examples/SAMPLE"
mkdir -p "$here/out"
"$rbs" export "$here/examples/SAMPLE" --format sqlite -o "$here/out/sample.sqlite" --force
sqlite3 "$here/out/sample.sqlite" "SELECT name FROM sqlite_master WHERE type = 'table'"

#!/bin/sh
# SPDX-License-Identifier: MIT
# Remakes the bundled sample database (SAMPLE1.RBF, SAMPLE2.RBF, SAMPLE3.RBF) in this
# folder with the database writer: the same bytes every time.
#   examples/regenerate.sh [BUILD_DIR]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
cmake -S "$here" -B "$build" >/dev/null
cmake --build "$build" --target rbs-mkdb -j "$(nproc)" >/dev/null
"$build/writer/rbs-mkdb" sample "$here/examples"

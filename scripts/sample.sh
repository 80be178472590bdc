#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the project without its tests and benchmarks (the preset default, into build/, so
# that `cmake --install build` installs it) and runs the README's quick start on the bundled
# sample database: lists its tables, shows a table, prints a schema, exports a table
# as CSV (out/orders.csv) and every table into one SQLite database (out/sample.sqlite).
# Installs only the Debian packages that takes: the tests' and CI's are scripts/test.sh's.
#   scripts/sample.sh
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/deps.sh" cmake make g++ pkg-config libcli11-dev libsqlite3-dev sqlite3
cd "$here"
build=$(cmake --preset default -DRBS_BUILD_TESTS=OFF -DRBS_BUILD_BENCH=OFF |
  sed -n 's/^-- Build files have been written to: //p')
cmake --build "$build" -j "$(nproc)" >/dev/null
rbs=$build/cli/rbs
echo "rbs is $rbs"
set -x
"$rbs" tables -v "$here/examples/SAMPLE"
"$rbs" show "$here/examples/SAMPLE" CUSTOMER --limit 3
"$rbs" schema "$here/examples/SAMPLE" ORDERS --dialect postgres
mkdir -p "$here/out"
"$rbs" export "$here/examples/SAMPLE" ORDERS --format csv -o "$here/out/orders.csv" --force
"$rbs" export "$here/examples/SAMPLE" --format sqlite -o "$here/out/sample.sqlite" --force
sqlite3 "$here/out/sample.sqlite" "SELECT NAME, BALANCE FROM CUSTOMER WHERE CUSTID = 1001"

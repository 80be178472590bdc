#!/bin/sh
# SPDX-License-Identifier: MIT
# rbs serve under load: a bounded loop of requests on 127.0.0.1 (bench/serve_load.py) at 1, 8
# and 64 clients at once against a server started here on the benchmark database, then
# stopped (Ctrl-C). Pages: a table's first page, page 3,000 of the 65,534-row table, a row's
# link, a search across the database and a table's CSV download. Prints requests per second,
# p50 and p99 latency and the server's peak memory (VmHWM) after each row.
#
#   bench/serve.sh [ROWS] [REQUESTS] [SECONDS]   default: 70000 rows, at most 2000 requests
#                                               or 10 seconds per row of the table
#
# Builds in Release into build-bench/ (RBS_BENCH_BUILD names another build to use as it is).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
rows=${1:-70000}
requests=${2:-2000}
seconds=${3:-10}
build=${RBS_BENCH_BUILD:-}
if [ -z "$build" ]; then
  build=$here/build-bench
  "$here/scripts/deps.sh"
  (cd "$here" && cmake --preset bench >/dev/null)
  cmake --build "$build" -j"$(nproc)" --target rbs rbs-serve rbs-mkdb >/dev/null
fi
base=${RBS_BENCH_OUT:-/dev/shm}
[ -d "$base" ] || base=${TMPDIR:-/tmp}
work=$(mktemp -d "$base/rbs-serve-bench-XXXXXX")
server=""
stop() {
  [ -n "$server" ] && kill -INT "$server" 2>/dev/null && wait "$server" || true
  rm -rf "$work"
}
trap stop EXIT

"$build/writer/rbs-mkdb" bench "$work/db" --rows "$rows" >/dev/null
: >"$work/out"
"$build/cli/rbs" serve --port 0 "$work/db/BENCH" >"$work/out" 2>"$work/err" &
server=$!  # rbs runs rbs-serve in its own place (exec): the same process
tries=0
until [ "$(wc -l <"$work/out")" -ge 2 ]; do
  tries=$((tries + 1))
  [ "$tries" -lt 600 ] || { cat "$work/err" >&2; exit 1; }
  sleep 0.1
done
url=$(sed -n 2p "$work/out")
port=$(echo "$url" | sed 's|^http://127.0.0.1:\([0-9]*\)/.*|\1|')
token=${url##*token=}
echo "$(date -u '+%Y-%m-%d %H:%M UTC'), load average $(cut -d' ' -f1-3 /proc/loadavg)," \
  "$(nproc) cores; $rows rows; server $(sed -n 1p "$work/out")"
echo "server VmHWM after start: $(awk '/^VmHWM/ { printf "%.1f MiB", $2 / 1024 }' \
  "/proc/$server/status")"
echo
table=$("$build/cli/rbs" tables "$work/db/BENCH" | head -1)
python3 "$here/bench/serve_load.py" --port "$port" --token "$token" --pid "$server" \
  --requests "$requests" --seconds "$seconds" \
  "table page=/0/$table" "page 3000=/0/$table?page=3000" "row link=/0/$table/65000" \
  "search=/search?q=xyzzy" "download csv=/0/$table.csv"

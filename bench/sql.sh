#!/bin/sh
# SPDX-License-Identifier: MIT
# SQL over the benchmark database: the SQLite extension's virtual tables beside SQLite
# reading the same rows from its own file (the database's `rbs export --format sqlite`), the
# same SQL on both sides, in one hyperfine run per row count.
#
#   bench/sql.sh [ROWS...]      default: 100000 1000000
#
# For each row count, through the sqlite3 shell:
#   count     SELECT count(*) of every table (virtual: .load and rbs_attach included)
#   scan      SELECT * of every table, as CSV to a file
#   one scan  SELECT * of the first table (65,534 rows) as CSV, through CREATE VIRTUAL TABLE
#   offset    SELECT * ... LIMIT 10 OFFSET 60000 of that table, in a fresh session
#   join      count(*) of the last two tables joined on QTY (the table's copy, table_copy.h)
#   self      count(*) of the last table joined to itself on ID
# and `rbs query "SELECT * FROM T"` to a CSV file beside `rbs export T -f csv`,
# and the peak memory of the virtual scan (/usr/bin/time -v). Writes bench/results/sql.md.
# Pinned to RBS_BENCH_CORES (a taskset list) when set; outputs go to /dev/shm.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build-bench
work=$build/work-sql
results=$here/bench/results
rows_list=${*:-100000 1000000}

"$here/scripts/deps.sh"
"$here/bench/deps.sh"

echo "== building (Release) in $build"
(cd "$here" && cmake --preset bench >/dev/null)
cmake --build "$build" -j "$(nproc)" --target rbs rbs-mkdb vs_rbs rbs_sqlite >/dev/null
rbs=$build/cli/rbs
mkdb=$build/writer/rbs-mkdb
extension=$build/sqlite/rbs.so

pin=""
[ -n "${RBS_BENCH_CORES:-}" ] && pin="taskset -c $RBS_BENCH_CORES"
out=${RBS_BENCH_OUT:-/dev/shm}/rbs-bench-sql
trap 'rm -rf "$out"' EXIT
mkdir -p "$results" "$out"
report=$results/sql.md
{
  echo "# SQL over the benchmark database"
  echo
  echo "$(date -u '+%Y-%m-%d %H:%M UTC'), load average $(cut -d' ' -f1-3 /proc/loadavg); medians of"
  echo "hyperfine runs (ms), and the ratio of the mean CPU times (user + system), which other"
  echo "work on the machine disturbs less"
} >"$report"

for rows in $rows_list; do
  dir=$work/$rows
  rm -rf "$dir"
  mkdir -p "$dir"
  echo "== $rows rows"
  "$mkdb" bench "$dir/db" --rows "$rows" >/dev/null
  db=$dir/db/BENCH
  "$rbs" export --format sqlite -q -o "$dir/native.sqlite" "$db"
  tables=$("$rbs" tables "$db")
  first=$(echo "$tables" | head -1)
  last=$(echo "$tables" | tail -1)
  before=$(echo "$tables" | tail -2 | head -1)
  count="SELECT 0"
  scan=""
  for t in $tables; do
    count="$count + (SELECT count(*) FROM \"$t\")"
    scan="$scan SELECT * FROM \"$t\";"
  done
  attach=".load $extension
SELECT rbs_attach('$db');"
  create=".load $extension
CREATE VIRTUAL TABLE \"$first\" USING rbs('$db', '$first');"
  # One script per case and side; the shell reads it from a file, so hyperfine runs no shell.
  script() { printf '%s\n.mode csv\n.output %s\n%s\n' "$2" "$out/$1.csv" "$3" >"$dir/$1.sql"; }
  script count-virtual "$attach" "$count;"
  script count-native "" "$count;"
  script scan-virtual "$attach" "$scan"
  script scan-native "" "$scan"
  script one-virtual "$create" "SELECT * FROM \"$first\";"
  script one-native "" "SELECT * FROM \"$first\";"
  script offset-virtual "$create" "SELECT * FROM \"$first\" LIMIT 10 OFFSET 60000;"
  script offset-native "" "SELECT * FROM \"$first\" LIMIT 10 OFFSET 60000;"
  join="SELECT count(*) FROM \"$before\" c JOIN \"$last\" o USING (QTY);"
  self="SELECT count(*) FROM \"$last\" a JOIN \"$last\" b ON a.ID = b.ID;"
  script join-virtual "$attach" "$join"
  script join-native "" "$join"
  script self-virtual "$attach" "$self"
  script self-native "" "$self"
  set -- -n "query virtual" "$rbs query $db 'SELECT * FROM $first' -o $out/query.csv --force" \
    -n "query native" "$rbs export $db $first -f csv -o $out/export.csv --force"
  for case in count scan one offset join self; do
    for side in virtual native; do
      database=":memory:"
      [ $side = native ] && database=$dir/native.sqlite
      set -- "$@" -n "$case $side" "sqlite3 -init $dir/$case-$side.sql -batch $database .quit"
    done
  done
  # shellcheck disable=SC2086
  $pin hyperfine -N --warmup 2 --min-runs 10 --export-json "$dir/times.json" "$@" >/dev/null
  /usr/bin/time -v sqlite3 -init "$dir/scan-virtual.sql" -batch :memory: .quit 2>"$dir/memory.txt" >/dev/null
  peak=$(awk -F': ' '/Maximum resident/ { print $2 }' "$dir/memory.txt")
  python3 - "$dir/times.json" "$rows" "$peak" >>"$report" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
times = {r["command"]: r["median"] * 1000 for r in results}
cpu = {r["command"]: (r["user"] + r["system"]) * 1000 for r in results}
rows, peak = sys.argv[2], int(sys.argv[3])
print(f"\n## {int(rows):,} rows\n")
print("| query | virtual table | native SQLite | ratio | ratio of CPU time |")
print("|---|---:|---:|---:|---:|")
for case, what in [("count", "count(*) of every table"), ("scan", "SELECT * of every table to CSV"),
                   ("one", "SELECT * of the first table to CSV"),
                   ("offset", "LIMIT 10 OFFSET 60000 of the first table"),
                   ("join", "count(*) of the last two tables joined USING (QTY)"),
                   ("self", "count(*) of the last table joined to itself on ID"),
                   ("query", "rbs query of the first table to CSV (native: rbs export)")]:
    v, n = times[case + " virtual"], times[case + " native"]
    c = cpu[case + " virtual"] / cpu[case + " native"]
    print(f"| {what} | {v:.1f} | {n:.1f} | {v / n:.2f} | {c:.2f} |")
print(f"\nOffset against a full scan of the same virtual table: "
      f"{times['one virtual'] / times['offset virtual']:.1f}x faster. "
      f"Peak memory of the virtual scan of every table: {peak / 1024:.1f} MiB.")
PY
done
cat "$report"

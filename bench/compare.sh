#!/bin/sh
# SPDX-License-Identifier: MIT
# The side-by-side comparison: rbs against the physical limit of reading the data file and
# against the tools a user would pick instead, on the same rows.
#
#   bench/compare.sh [ROWS...]      default: 100000 1000000
#
# Above RBS_BENCH_PEERS_UPTO rows (default 1000000) only the floors and rbs's own
# contenders run, at least RBS_BENCH_LARGE_RUNS times (default 5): the peers would take
# minutes a run there (ogr2ogr about 70 s, dbfread about 130 s on 10,000,000 rows).
# The contenders that take many seconds a run (rbs xlsx, soffice --convert-to xlsx) run in a
# second hyperfine run of their own, one warm-up and RBS_BENCH_SLOW_RUNS runs (default 3),
# up to RBS_BENCH_PEERS_UPTO rows.
#
# From a fresh clone: installs what it needs (scripts/deps.sh for the build, bench/deps.sh
# for the peers), builds in Release into build-bench/, and for each row count
#   1. writes the benchmark database with rbs-mkdb (tables of at most 65534 rows);
#   2. exports it once with `rbs export --format csv` and builds from that CSV the same rows
#      as a dBASE file (ogr2ogr, column types from a .csvt sidecar) and as a typed SQLite
#      table (sqlite3 .import into the table `rbs schema` gives), so every tool reads the
#      same rows; exports it once with --format sqlite, whose rows the sqlite floor inserts
#      again from memory (bench/sqlite_floor.cpp); the output floor writes the csv export's
#      files again from memory (bench/write_floor.c); the R:BASE database itself also goes
#      through ogr2ogr, by the GDAL driver of gdal/;
#   3. times every contender in one hyperfine run (two warm-ups, at least 10 runs) and takes
#      each one's peak memory once with /usr/bin/time -v.
# bench/report.py then writes bench/results/ (tables, JSON, plot) and the last run's table
# into bench/README.md.
#
# The runs are pinned (taskset) to the least busy cores found when the script starts, and
# the load average is recorded with the results: other work on the machine shows up there.
# RBS_BENCH_CORES=LIST pins to the cores given instead.
#
# Every contender writes its output to a RAM file system (/dev/shm, or RBS_BENCH_OUT): what
# is timed is the tools' own work, not the disk's writeback, which on a shared machine comes
# and goes with everyone's writes. Where there is none, outputs go beside the inputs. Before
# each run of the main contenders the outputs of all of them are removed (hyperfine's
# preparation, not timed): otherwise a run would pay for freeing the pages of the output it
# replaces, and at 10,000,000 rows the outputs of every contender held together (some 7 GB)
# crowd the page cache, which showed as kernel time growing 30-fold for 10 times the rows.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build-bench
work=$build/work
results=$here/bench/results
rows_list=${*:-100000 1000000}

"$here/scripts/deps.sh"
"$here/bench/deps.sh"

echo "== building (Release) in $build"
(cd "$here" && cmake --preset bench >/dev/null)
# At most six jobs: the machine is shared.
jobs=$(nproc); [ "$jobs" -le 6 ] || jobs=6
cmake --build "$build" -j "$jobs" \
  --target rbs rbs-mkdb vs_rbs rbs_sqlite rbs-null-host rbs-floor rbs-write-floor rbs-sqlite-floor \
  ogr_RBASE rbs_python >/dev/null
# Every ogr2ogr run loads the R:BASE driver from the build (the dBASE one ignores it).
export GDAL_DRIVER_PATH=$build/gdal
rbs=$build/cli/rbs
mkdb=$build/writer/rbs-mkdb
null_host=$build/bench/rbs-null-host
floor=$build/bench/rbs-floor
write_floor=$build/bench/rbs-write-floor
sqlite_floor=$build/bench/rbs-sqlite-floor
extension=$build/sqlite/rbs.so
peers_upto=${RBS_BENCH_PEERS_UPTO:-1000000}
large_runs=${RBS_BENCH_LARGE_RUNS:-5}
slow_runs=${RBS_BENCH_SLOW_RUNS:-3}

# The two least busy cores over one second, from /proc/stat.
idle_cores() {
  snapshot() { grep '^cpu[0-9]' /proc/stat; }
  before=$(snapshot)
  sleep 1
  after=$(snapshot)
  printf '%s\n%s\n' "$before" "$after" | awk '
    { busy = $2 + $3 + $4 + $7 + $8; total = busy + $5 + $6
      if ($1 in b) { db = busy - b[$1]; dt = total - t[$1]; print (dt > 0 ? db / dt : 0), substr($1, 4) }
      else { b[$1] = busy; t[$1] = total } }' |
    sort -n | head -2 | awk '{ printf "%s%s", sep, $2; sep = "," }'
}
cores=${RBS_BENCH_CORES:-$(idle_cores)}
load=$(cut -d' ' -f1-3 /proc/loadavg)
echo "== load average $load; pinned to cores $cores"
pin="taskset -c $cores"

out_root=${RBS_BENCH_OUT:-/dev/shm}
[ -d "$out_root" ] && [ -w "$out_root" ] || out_root=$work
trap 'rm -rf "$out_root"/rbs-bench-*' EXIT

mkdir -p "$results"
rm -f "$results"/times-*.json  # a run keeps only its own row counts
for rows in $rows_list; do
  dir=$work/$rows
  out=$out_root/rbs-bench-$rows
  rm -rf "$dir" "$out"
  mkdir -p "$dir" "$out"
  echo "== $rows rows: database and the peers' copies of it"
  "$mkdb" bench "$dir/db" --rows "$rows" >/dev/null
  "$rbs" export --format csv -q -o "$dir/csv" "$dir/db/BENCH"
  "$rbs" export --format sqlite -q -o "$dir/export.sqlite" "$dir/db/BENCH"
  "$sqlite_floor" dump "$dir/export.sqlite" "$dir/rows.bin"
  rm "$dir/export.sqlite"
  first_table=$("$rbs" tables "$dir/db/BENCH" | head -1)
  last_table=$("$rbs" tables "$dir/db/BENCH" | tail -1)
  csv_files=$(echo "$dir"/csv/*.csv)
  fresh="rm -rf $out/write-floor $out/floor.sqlite $out/rbs-csv $out/rbs-jsonl $out/rbs.sqlite"
  fresh="$fresh $out/rbs.html $out/rbs-first $out/rbs-last"

  # name | input file (for MB/s) | preparation | command. Commands run without a shell
  # (hyperfine -N), so each writes its output file itself.
  cat >"$dir/contenders" <<EOF
floor|$dir/db/BENCH2.RBF|$fresh|$floor $dir/db/BENCH2.RBF
filter alone|$dir/db/BENCH2.RBF|$fresh|$null_host $dir/db/BENCH2.RBF
output floor|$dir/db/BENCH2.RBF|$fresh|$write_floor $out/write-floor $csv_files
sqlite floor|$dir/rows.bin|$fresh|$sqlite_floor $dir/rows.bin $out/floor.sqlite
rbs csv|$dir/db/BENCH2.RBF|$fresh|$rbs export --format csv -q --force -o $out/rbs-csv $dir/db/BENCH
rbs jsonl|$dir/db/BENCH2.RBF|$fresh|$rbs export --format jsonl -q --force -o $out/rbs-jsonl $dir/db/BENCH
rbs sqlite|$dir/db/BENCH2.RBF|$fresh|$rbs export --format sqlite -q --force -o $out/rbs.sqlite $dir/db/BENCH
rbs html|$dir/db/BENCH2.RBF|$fresh|$rbs export --format html -q --force -o $out/rbs.html $dir/db/BENCH
rbs csv first table|$dir/db/BENCH2.RBF|$fresh|$rbs export --format csv -q --force -o $out/rbs-first $dir/db/BENCH $first_table
rbs csv last table|$dir/db/BENCH2.RBF|$fresh|$rbs export --format csv -q --force -o $out/rbs-last $dir/db/BENCH $last_table
python rows|$dir/db/BENCH2.RBF|$fresh|/usr/bin/python3 $here/bench/python_bench.py $build rows $dir/db/BENCH
python rows money=text|$dir/db/BENCH2.RBF|$fresh|/usr/bin/python3 $here/bench/python_bench.py $build rows-text $dir/db/BENCH
python to_pandas|$dir/db/BENCH2.RBF|$fresh|/usr/bin/python3 $here/bench/python_bench.py $build frames $dir/db/BENCH
EOF
  : >"$dir/slow"
  runs=10
  if [ "$rows" -gt "$peers_upto" ]; then
    runs=$large_runs
  else
    # One CSV of every table: the first header, then every table's rows.
    first=$(ls "$dir/csv" | head -1)
    {
      head -n 1 "$dir/csv/$first"
      for f in "$dir"/csv/*.csv; do tail -n +2 "$f"; done
    } >"$dir/t.csv"
    # The dBASE file: column types as the benchmark layout has them, text wide enough for
    # its values in UTF-8; no geometry, so the shapefile driver writes the .dbf alone.
    echo '"Integer","String(40)","Real(15.2)","Integer","Real(12.3)","Date","String(8)","String(120)"' \
      >"$dir/t.csvt"
    ogr2ogr -f "ESRI Shapefile" -lco ENCODING=UTF-8 "$dir/t.dbf" "$dir/t.csv"
    # The SQLite table: the typed table rbs writes for the first table, named t.
    "$rbs" schema "$dir/db/BENCH" "$first_table" |
      sed "s/^CREATE TABLE \"$first_table\"/CREATE TABLE t/" >"$dir/schema.sql"
    { cat "$dir/schema.sql"; echo ".import --csv --skip 1 $dir/t.csv t"; } >"$dir/import.sql"
    sqlite3 "$dir/t.db" <"$dir/import.sql"
    test "$(sqlite3 "$dir/t.db" 'select count(*) from t')" = "$rows"
    # The SQLite module over the database's tables (rbs_attach), beside sqlite3 over t.db:
    # count(*) of every row, and every row to CSV, through the same shell.
    count="SELECT 0"
    scan=""
    for t in $("$rbs" tables "$dir/db/BENCH"); do
      count="$count + (SELECT count(*) FROM \"$t\")"
      scan="$scan SELECT * FROM \"$t\";"
    done
    printf '.load %s\nSELECT rbs_attach(%s);\n.output %s\n%s;\n' "$extension" "'$dir/db/BENCH'" \
      "$out/vtab-count.txt" "$count" >"$dir/vtab-count.sql"
    printf '.load %s\nSELECT rbs_attach(%s);\n.mode csv\n.headers on\n.output %s\n%s\n' "$extension" \
      "'$dir/db/BENCH'" "$out/vtab.csv" "$scan" >"$dir/vtab-csv.sql"
    cat >>"$dir/contenders" <<EOF
ogr2ogr csv|$dir/t.dbf|rm -f $out/ogr.csv|ogr2ogr -f CSV $out/ogr.csv $dir/t.dbf
ogr2ogr rbase csv|$dir/db/BENCH2.RBF|rm -rf $out/ogr-rbase|ogr2ogr -f CSV $out/ogr-rbase $dir/db/BENCH
sqlite3 -csv|$dir/t.db|true|sqlite3 -csv -header -cmd '.output $out/sqlite.csv' $dir/t.db 'select * from t'
sqlite3 -json|$dir/t.db|true|sqlite3 -json -cmd '.output $out/sqlite.json' $dir/t.db 'select * from t'
sqlite3 count(*)|$dir/t.db|true|sqlite3 -cmd '.output $out/sqlite-count.txt' $dir/t.db 'select count(*) from t'
vtab count(*)|$dir/db/BENCH2.RBF|true|sqlite3 -init $dir/vtab-count.sql -batch :memory: .quit
vtab -csv|$dir/db/BENCH2.RBF|true|sqlite3 -init $dir/vtab-csv.sql -batch :memory: .quit
sqlite3 .import|$dir/t.csv|rm -f $out/import.db|sqlite3 $out/import.db '.read $dir/import.sql'
dbfread csv|$dir/t.dbf|true|/usr/bin/python3 $here/bench/dbf_to_csv.py $dir/t.dbf $out/dbfread.csv
python csv.reader|$dir/db/BENCH2.RBF|true|/usr/bin/python3 $here/bench/python_bench.py $build csv-rows $dir/csv
pandas read_csv|$dir/db/BENCH2.RBF|true|/usr/bin/python3 $here/bench/python_bench.py $build read-csv $dir/csv
EOF
    # LibreOffice converts every table's CSV in one run, with a profile of its own.
    cat >"$dir/slow" <<EOF
rbs xlsx|$dir/db/BENCH2.RBF|true|$rbs export --format xlsx -q --force -o $out/rbs.xlsx $dir/db/BENCH
soffice xlsx|$dir/db/BENCH2.RBF|rm -rf $out/soffice|soffice -env:UserInstallation=file://$out/soffice-profile --headless --convert-to xlsx --outdir $out/soffice $csv_files
EOF
  fi

  echo "== $rows rows: timing"
  set --
  while IFS='|' read -r name input prepare command; do
    set -- "$@" -n "$name" --prepare "$prepare" "$command"
  done <"$dir/contenders"
  $pin hyperfine -N --warmup 2 --min-runs "$runs" --style basic --export-json "$dir/times.json" "$@"
  if [ -s "$dir/slow" ]; then
    set --
    while IFS='|' read -r name input prepare command; do
      set -- "$@" -n "$name" --prepare "$prepare" "$command"
    done <"$dir/slow"
    $pin hyperfine -N --warmup 1 --runs "$slow_runs" --style basic --export-json "$dir/times-slow.json" "$@"
  fi

  echo "== $rows rows: peak memory"
  : >"$dir/memory"
  while IFS='|' read -r name input prepare command; do
    $prepare
    eval "$pin /usr/bin/time -v -o $dir/time.txt $command" >/dev/null
    kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$dir/time.txt")
    echo "$name|$kb|$(stat -c %s "$input")" >>"$dir/memory"
  done <"$dir/contenders"
  while IFS='|' read -r name input prepare command; do
    $prepare
    eval "$pin /usr/bin/time -v -o $dir/time.txt $command" >/dev/null
    kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$dir/time.txt")
    echo "$name|$kb|$(stat -c %s "$input")" >>"$dir/memory"
  done <"$dir/slow"
done

/usr/bin/python3 "$here/bench/report.py" --results "$results" --readme "$here/bench/README.md" \
  --cores "$(nproc)" --pinned "$cores" --load "$load" --work "$work" $rows_list

echo "== results in $results; the table is in bench/README.md"

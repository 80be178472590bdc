#!/bin/sh
# SPDX-License-Identifier: MIT
# The files people open, timed: over the benchmark database in one run each,
#   - rbs export -f xlsx beside LibreOffice headless converting the same rows' CSV to xlsx
#     (soffice --convert-to xlsx, every table's CSV in one soffice run), with peak memory;
#   - rbs export -f html beside rbs export -f csv of the same rows;
#   - the html page opened in headless Chromium with scripts on and off (bench/html_load.py):
#     first paint, usable, loaded, the renderer's peak memory.
#
#   bench/office.sh [ROWS...]      default: 100000 1000000
#
# Peak memory at each row count shows whether the xlsx export's stays flat. One run each
# (/usr/bin/time -v): the machine's load is printed with the results, and shows in them.
# Builds in Release into build-bench/ (as compare.sh does); outputs go to /dev/shm when there
# is one.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build-bench
rows_list=${*:-100000 1000000}

"$here/scripts/deps.sh"
"$here/scripts/deps.sh" time

(cd "$here" && cmake --preset bench >/dev/null)
cmake --build "$build" -j 6 --target rbs rbs-mkdb vs_rbs >/dev/null
rbs=$build/cli/rbs
mkdb=$build/writer/rbs-mkdb
out=${RBS_BENCH_OUT:-/dev/shm}
[ -d "$out" ] || out=$build/work
work=$(mktemp -d "$out/rbs-office-XXXXXX")
trap 'rm -rf "$work"' EXIT

# Runs a command once; prints "seconds peak-KB".
measure() {
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1
  cat "$work/time"
}

echo "load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-8s %-34s %10s %12s\n' rows what seconds "peak MB"
for rows in $rows_list; do
  db=$work/db$rows
  "$mkdb" bench "$db" --rows "$rows" >/dev/null
  "$rbs" export "$db/BENCH" -f csv -o "$work/csv$rows" -q
  report() {
    set -- $2 "$1"
    printf '%-8s %-34s %10s %12s\n' "$rows" "$3" "$1" "$(($2 / 1024))"
  }
  report "rbs export -f xlsx" "$(measure "$rbs" export "$db/BENCH" -f xlsx -o "$work/x$rows.xlsx" -q)"
  report "soffice --convert-to xlsx (csv)" "$(measure soffice \
    "-env:UserInstallation=file://$work/profile" --headless --convert-to xlsx \
    --outdir "$work/soffice$rows" "$work/csv$rows"/*.csv)"
  report "rbs export -f html" "$(measure "$rbs" export "$db/BENCH" -f html -o "$work/h$rows.html" -q)"
  report "rbs export -f csv" "$(measure "$rbs" export "$db/BENCH" -f csv -o "$work/c$rows" -q)"
  if command -v chromium >/dev/null; then
    echo "$rows rows: the html page in Chromium"
    python3 "$here/bench/html_load.py" "$work/h$rows.html"
  fi
  rm -rf "$db" "$work"/csv$rows "$work"/soffice$rows "$work"/x$rows.xlsx "$work"/h$rows.html "$work"/c$rows
done

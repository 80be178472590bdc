#!/bin/sh
# SPDX-License-Identifier: MIT
# Whole archives: `rbs export -r TREE -j N` against a shell loop of `rbs export`, one
# database at a time, on a tree of databases of mixed sizes, and the discovery of a tree of
# many files.
#
#   bench/archive.sh [DATABASES] [FILES] [SMALL] [LARGE]
#                               default: 200 databases, 10000 files, 10000 small, 4 large
#
# Builds in Release into build-bench/ (as compare.sh does), writes the tree with rbs-mkdb
# (sizes from 100 to 20,000 rows, in nested folders), then times with `date +%s.%N`:
#   - the shell loop, one `rbs export -f csv` per database;
#   - `rbs export -r -j N` for N = 1, 2, 4... up to the cores, each into a fresh folder;
#   - `rbs tables -r` of a second tree of FILES files (a tenth of them the files of small
#     databases, the rest empty text files): the walk, and the reading of what it finds;
#   - `rbs export -r -j 1` over SMALL/10 and SMALL copies of a small database (the cost per
#     database should not grow with their number), then a re-run of the SMALL, all up to date;
#   - LARGE databases of 500,000 rows: the shell loop, `-j 1` and `-j LARGE`.
# Outputs go to a RAM file system (/dev/shm, or RBS_BENCH_OUT) where there is one.
set -eu
cd "$(dirname "$0")/.."
databases=${1:-200}
files=${2:-10000}
small=${3:-10000}
large=${4:-4}
scripts/deps.sh
cmake --preset bench >/dev/null
cmake --build build-bench -j"$(nproc)" --target rbs rbs-mkdb vs_rbs >/dev/null
rbs=$PWD/build-bench/cli/rbs
mkdb=$PWD/build-bench/writer/rbs-mkdb
base=${RBS_BENCH_OUT:-/dev/shm}
[ -d "$base" ] || base=${TMPDIR:-/tmp}
work=$(mktemp -d "$base/rbs-archive-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
took() { awk "BEGIN { printf \"%.2f\", $2 - $1 }"; }

i=0
while [ "$i" -lt "$databases" ]; do
  rows=$(( (i * 7919) % 20000 + 100 ))
  "$mkdb" bench "$work/tree/d$((i % 10))/e$((i % 7))" --rows "$rows" --name "DB$i" >/dev/null
  i=$((i + 1))
done
size=$(du -sm "$work/tree" | cut -f1)
echo "tree: $databases databases, $size MB"

start=$(now)
find "$work/tree" -name '*2.RBF' | while read -r db; do
  "$rbs" export "$db" -f csv -o "$work/loop/$(basename "$db")" -q
done
loop=$(took "$start" "$(now)")
echo "shell loop, one database at a time: ${loop} s"

cores=$(nproc)
n=1
while [ "$n" -le "$cores" ]; do
  rm -rf "$work/out"
  start=$(now)
  "$rbs" export -r "$work/tree" -o "$work/out" -f csv -j "$n" -q 2>/dev/null
  t=$(took "$start" "$(now)")
  echo "rbs export -r -j $n: ${t} s, $(awk "BEGIN { printf \"%.2f\", $loop / $t }") x the loop"
  [ "$n" -eq "$cores" ] && break
  n=$((n * 2))
  [ "$n" -gt "$cores" ] && n=$cores
done

i=0
mkdir -p "$work/many"
"$mkdb" sample "$work/many/x" --name ONE >/dev/null
while [ "$i" -lt "$files" ]; do
  d="$work/many/f$((i % 100))/g$((i % 13))"
  mkdir -p "$d"
  if [ $((i % 10)) -eq 0 ]; then
    cp "$work/many/x/ONE1.RBF" "$d/S${i}1.RBF"
    cp "$work/many/x/ONE2.RBF" "$d/S${i}2.RBF"
  else
    : > "$d/file$i.txt"
  fi
  i=$((i + 1))
done
start=$(now)
"$rbs" tables -r "$work/many" -j "$cores" >/dev/null 2>&1 || true
echo "rbs tables -r over $files files ($((files / 10)) databases): $(took "$start" "$(now)") s"

# Many small databases: copies of one, ten to a folder.
"$mkdb" sample "$work/one" --name SMALL >/dev/null
for count in $((small / 10)) "$small"; do
  rm -rf "$work/small" "$work/small-out"
  i=0
  while [ "$i" -lt "$count" ]; do
    d="$work/small/s$((i / 100))/t$((i / 10 % 10))"
    [ $((i % 10)) -eq 0 ] && mkdir -p "$d"
    cp "$work/one/SMALL1.RBF" "$d/DB${i}1.RBF"
    cp "$work/one/SMALL2.RBF" "$d/DB${i}2.RBF"
    i=$((i + 1))
  done
  start=$(now)
  "$rbs" export -r "$work/small" -o "$work/small-out" -f csv -j 1 -q 2>/dev/null
  t=$(took "$start" "$(now)")
  echo "rbs export -r -j 1 over $count small databases: ${t} s," \
       "$(awk "BEGIN { printf \"%.2f\", $t * 1000 / $count }") ms each"
done
start=$(now)
"$rbs" export -r "$work/small" -o "$work/small-out" -f csv -q 2>/dev/null
echo "the same again, all $small up to date: $(took "$start" "$(now)") s"
rm -rf "$work/small" "$work/small-out"

# A few large databases: the loop, one worker, a worker each.
i=0
while [ "$i" -lt "$large" ]; do
  "$mkdb" bench "$work/large/l$i" --rows 500000 --name BIG >/dev/null
  i=$((i + 1))
done
start=$(now)
for db in "$work"/large/*/BIG2.RBF; do
  "$rbs" export "$db" -f csv -o "$work/large-loop/$(basename "$(dirname "$db")")" -q
done
loop=$(took "$start" "$(now)")
echo "$large databases of 500,000 rows, shell loop: ${loop} s"
for n in 1 "$large"; do
  rm -rf "$work/large-out"
  start=$(now)
  "$rbs" export -r "$work/large" -o "$work/large-out" -f csv -j "$n" -q 2>/dev/null
  t=$(took "$start" "$(now)")
  echo "rbs export -r -j $n: ${t} s, $(awk "BEGIN { printf \"%.2f\", $loop / $t }") x the loop"
done

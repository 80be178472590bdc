#!/bin/sh
# SPDX-License-Identifier: MIT
# Whole archives: `rbs export -r TREE -j N` against a shell loop of `rbs export`, one
# database at a time, on a tree of databases of mixed sizes, and the discovery of a tree of
# many files.
#
#   bench/archive.sh [DATABASES] [FILES]      default: 200 databases, 10000 files
#
# Builds in Release into build-bench/ (as compare.sh does), writes the tree with rbs-mkdb
# (sizes from 100 to 20,000 rows, in nested folders), then times with `date +%s.%N`:
#   - the shell loop, one `rbs export -f csv` per database;
#   - `rbs export -r -j N` for N = 1, 2, 4... up to the cores, each into a fresh folder;
#   - `rbs tables -r` of a second tree of FILES files (a tenth of them the files of small
#     databases, the rest empty text files): the walk, and the reading of what it finds.
# Outputs go to a RAM file system (/dev/shm, or RBS_BENCH_OUT) where there is one.
set -eu
cd "$(dirname "$0")/.."
databases=${1:-200}
files=${2:-10000}
scripts/deps.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DRBS_BUILD_BENCH=OFF >/dev/null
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

#!/bin/sh
# SPDX-License-Identifier: MIT
# The fuzz smoke that CI runs: builds the four fuzz targets with clang 14 (libFuzzer,
# AddressSanitizer, UndefinedBehaviorSanitizer: the preset fuzz, in build-fuzz/) and runs each
# for a while over its checked-in corpus, all four at once (fuzz_reader over the database
# corpus, which its input shares). Any finding (a crash, a sanitizer report, a leak, an input
# slower than 10 s, a broken promise to the host) fails the smoke; its input is kept in
# build-fuzz/smoke/TARGET/ for tests/data/fuzz-regressions.
#   fuzz/smoke.sh [SECONDS]        default: 60
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/deps.sh"
seconds=${1:-60}
cd "$here"
build=$(cmake --preset fuzz | sed -n 's/^-- Build files have been written to: //p')
cmake --build --preset fuzz -j "$(nproc)"

pids=""
for target in database structure data reader; do
  out="$build/smoke/$target"
  seeds="$here/fuzz/corpus/$target"
  [ "$target" = reader ] && seeds="$here/fuzz/corpus/database"
  rm -rf "$out"
  mkdir -p "$out/corpus"
  "$build/fuzz/fuzz_$target" -dict="$here/fuzz/rbs.dict" -timeout=10 -max_len=32768 \
    -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$out/" \
    "$out/corpus" "$seeds" >"$out/log" 2>&1 &
  pids="$pids $!"
done

failed=0
set -- database structure data reader
for pid in $pids; do
  target=$1
  shift
  if wait "$pid"; then
    echo "fuzz_$target: $(grep -E '^Done [0-9]+ runs' "$build/smoke/$target/log")"
  else
    failed=1
    echo "fuzz_$target FAILED:"
    tail -n 40 "$build/smoke/$target/log"
  fi
done
exit "$failed"

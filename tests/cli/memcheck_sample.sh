#!/bin/sh
# SPDX-License-Identifier: MIT
# The sample database's export under valgrind's memcheck: no invalid read or write, no use
# of an uninitialised value, no leak, in the command, the toolkit or the filter.
#   memcheck_sample.sh RBS SAMPLE SCRATCH WITH_SQLITE [WHY_NOT]
# SAMPLE is the database's name (examples/SAMPLE); WITH_SQLITE is 1 when rbs has SQLite.
# Skipped (77) when valgrind is missing or WHY_NOT says why this build cannot run under it.
set -eu
rbs=$1 sample=$2 scratch=$3 with_sqlite=$4 why_not=${5:-}
if [ -n "$why_not" ]; then
  echo "skipped: $why_not"
  exit 77
fi
if ! command -v valgrind >/dev/null 2>&1; then
  echo "skipped: valgrind is not installed (scripts/deps.sh installs it)"
  exit 77
fi
rm -rf "$scratch"
mkdir -p "$scratch"
memcheck() {
  valgrind --quiet --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,possible \
    "$rbs" export "$sample" --quiet "$@"
}
memcheck --format csv -o "$scratch/csv"
memcheck --format json >"$scratch/sample.json"
if [ "$with_sqlite" = 1 ]; then
  memcheck --format sqlite -o "$scratch/sample.sqlite"
fi
rm -rf "$scratch"
echo "memcheck found nothing"

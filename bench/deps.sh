#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs the Debian packages the side-by-side comparison needs, when any is missing: the
# peers it measures (gdal-bin, sqlite3, python3-dbfread), the timing tools (hyperfine, time)
# and the plot (gnuplot-nox); linux-perf and valgrind take the profiles bench/README.md
# shows. Only the comparison needs them, so the build's own list (scripts/deps.sh) and CI
# leave them out. Idempotent: does nothing (and needs no network) when everything is there.
set -eu
exec "$(dirname "$0")/../scripts/deps.sh" gdal-bin sqlite3 python3 python3-dbfread hyperfine \
  time gnuplot-nox linux-perf valgrind

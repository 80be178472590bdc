#!/bin/sh
# Installs the Debian packages the side-by-side comparison needs, when any is missing: the
# peers it measures (gdal-bin, sqlite3, python3-dbfread), the timing tools (hyperfine, time)
# and the plot (gnuplot-nox); linux-perf and valgrind take the profiles bench/README.md
# shows. Only the comparison needs them, so the build's own list (scripts/deps.sh) and CI
# leave them out. Idempotent: does nothing (and needs no network) when everything is there.
set -eu
packages="gdal-bin sqlite3 python3 python3-dbfread hyperfine time gnuplot-nox linux-perf valgrind"
missing=""
for p in $packages; do
  dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "installing:$missing"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd=sudo
  $sudo_cmd apt-get update -qq
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq $missing >/dev/null
fi

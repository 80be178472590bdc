#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a Windows program under Wine, headless: the emulator of the Windows cross build.
#   wine.sh PROGRAM.exe [ARGUMENTS...]
# The Wine prefix is $RBS_WINEPREFIX, else wine/ beside the build's CMakeCache.txt found
# upwards from PROGRAM's directory. The first program to run in a new prefix creates it
# (wineboot), under a lock, so that tests started at once do not race to make it.
set -eu
program=$1
if [ -z "${RBS_WINEPREFIX:-}" ]; then
  dir=$(cd "$(dirname "$program")" && pwd)
  while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
  [ "$dir" = / ] && { echo "wine.sh: $program is not inside a build tree" >&2; exit 2; }
  RBS_WINEPREFIX=$dir/wine
fi
export WINEPREFIX="$RBS_WINEPREFIX" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    [ -f "$WINEPREFIX/system.reg" ] || { wineboot -i && wineserver -w; } >/dev/null 2>&1
  ) 9>"$WINEPREFIX.lock"
fi
# Wine's server for the prefix stays up for 30 s after its last program ends (3 s by
# default), so that the next test's program does not meet a server that is just leaving
# ("recvmsg: Connection reset by peer"); it then leaves by itself.
wineserver -p30 2>/dev/null || true  # 2: one is running already
exec wine "$@"

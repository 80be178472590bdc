#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs the Debian packages the build and the tests need, when any is missing; given
# package names, those instead (bench/deps.sh). Idempotent: does nothing (and needs no
# network) when everything is there.
set -eu
# The s390x cross build uses clang with Debian's s390x libraries and binutils (s390x g++
# would conflict with g++-multilib) and runs under qemu-user; ThreadSanitizer uses libtsan2;
# the fuzz smoke uses clang's runtimes; the sample database's export runs under valgrind;
# the exports are loaded into PostgreSQL 15 and MariaDB servers that the test starts;
# --format xlsx takes its CRC-32s from zlib (the machine's, and MinGW's for the Windows build) and
# read back with openpyxl and LibreOffice, and
# --format html is loaded by Chromium and parsed by html5lib; an archive run's manifest is
# written with nlohmann's JSON and its digests taken with OpenSSL's libcrypto. The GDAL
# driver builds on libgdal-dev and is tested with GDAL's tools and Python bindings, openpyxl
# and the PostgreSQL server. The Python module is built with pybind11 and tested with
# pytest, numpy and pandas. The Windows build uses MinGW-w64's posix-thread compilers and
# runs under wine64, and its release archive is a ZIP (unzip reads it back) with the manual as
# text (groff). rbs serve is built on cpp-httplib.
packages="cmake make g++ clang-14 libclang-rt-14-dev llvm-14 libgtest-dev libgmock-dev
libbenchmark-dev g++-multilib libcli11-dev libsqlite3-dev sqlite3 python3 pkg-config binutils
libtsan2 valgrind qemu-user binutils-s390x-linux-gnu libc6-dev-s390x-cross
libstdc++-12-dev-s390x-cross postgresql-15 postgresql-client-15 mariadb-server mariadb-client
zlib1g-dev libz-mingw-w64-dev python3-openpyxl python3-html5lib chromium libreoffice-calc-nogui
libssl-dev nlohmann-json3-dev libgdal-dev gdal-bin python3-gdal libcpp-httplib-dev
python3-dev pybind11-dev python3-pytest python3-numpy python3-pandas
mingw-w64 g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine64 wine zip unzip groff-base"
[ $# -gt 0 ] && packages="$*"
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

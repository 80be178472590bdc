#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs the build tree into a scratch prefix, then builds a tiny outside host against it
# twice, with find_package(rbs) and with pkg-config, and runs both and the installed rbs on
# the sample database; each host, naming no filter, finds the prefix's (not one in the
# configured libdir). Every header is installed below include/rbs/ and compiles on its own
# with pkg-config's cflags alone (which say C++20). install_manifest.txt lists every file and
# link installed, once, so that removing what it lists uninstalls. With PYTHON (a build with
# the Python module), the installed package is imported from the prefix and reads the sample
# database (and, with the SQLite extension, queries it through rbs.connect), finding the
# installed filter by itself.
#   test_install.sh BUILD_DIR SOURCE_DIR SCRATCH "CXX_FLAGS" [PYTHON]
set -eu
build=$1 source=$2 scratch=$3 flags=${4:-} python=${5:-}
rm -rf "$scratch"
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
listed=$(sort "$build/install_manifest.txt")
installed=$(find "$prefix" \( -type f -o -type l \) | sort)
[ "$listed" = "$installed" ] || {
  echo "install_manifest.txt does not list what was installed, once each:"
  echo "$listed" >"$scratch/listed"
  echo "$installed" >"$scratch/installed"
  diff "$scratch/listed" "$scratch/installed"
  exit 1
}
sample=$source/examples/SAMPLE2.RBF
expected="CUSTOMER 6 1001
ORDERS 7 50001
PRODUCT 4 1
ARCHIVE 0 "

cmake -S "$source/tests/package/outside_host" -B "$scratch/host" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_FLAGS="$flags" >/dev/null
cmake --build "$scratch/host" >/dev/null
filter=$(cat "$scratch/host/filter_path.txt")
case $filter in "$prefix"/*) ;; *) echo "filter outside the prefix: $filter"; exit 1 ;; esac
got=$("$scratch/host/host" "$filter" "$sample")
[ "$got" = "$expected" ] || { echo "find_package host gave:"; echo "$got"; exit 1; }
# A host that names no filter finds the installed one.
#   searched NAME HOST: runs HOST without a filter named, and checks what it found and read.
# The filter is found through the host's run path, which the dynamic linker reads off the
# object that calls dlopen: under AddressSanitizer that caller is the sanitizer's own
# interceptor, which has none, so a sanitizer build checks the named filter alone.
searched() {
  case $flags in *-fsanitize=*)
    echo "$1 host naming no filter: not checked (dlopen's caller is the sanitizer's)"
    return ;;
  esac
  got=$(env -u RBS_FILTER -u LD_LIBRARY_PATH "$2" search "$sample")
  [ "$got" = "filter $(realpath "$filter")
$expected" ] || { echo "$1 host naming no filter gave:"; echo "$got"; exit 1; }
}
searched find_package "$scratch/host/host"

pc=$(find "$prefix" -name rbs.pc)
export PKG_CONFIG_PATH="$(dirname "$pc")"
[ "$(ls "$prefix/include")" = rbs ] || { echo "headers outside include/rbs:"; ls "$prefix/include"; exit 1; }
for header in "$prefix"/include/rbs/*.h; do
  # shellcheck disable=SC2046,SC2086
  echo "#include <rbs/${header##*/}>" | c++ $flags -fsyntax-only -x c++ - \
    $(pkg-config --cflags rbs) || { echo "$header does not compile alone"; exit 1; }
done
# shellcheck disable=SC2046,SC2086
c++ $flags -c -o "$scratch/pc-host.o" "$source/tests/package/outside_host/host.cpp" \
  $(pkg-config --cflags rbs)
# shellcheck disable=SC2046,SC2086
c++ $flags -o "$scratch/pc-host" "$scratch/pc-host.o" $(pkg-config --libs rbs)
got=$("$scratch/pc-host" "$(pkg-config --variable=filter rbs)" "$sample")
[ "$got" = "$expected" ] || { echo "pkg-config host gave:"; echo "$got"; exit 1; }
searched pkg-config "$scratch/pc-host"

# The installed command finds the installed filter by itself.
tables=$("$prefix/bin/rbs" tables "$source/examples/SAMPLE")
[ "$(echo $tables)" = "CUSTOMER ORDERS PRODUCT ARCHIVE" ] || { echo "rbs tables: $tables"; exit 1; }
[ -f "$prefix/share/man/man1/rbs.1" ] && [ -f "$prefix/include/rbs/vs_rbs.h" ]
[ -f "$prefix/share/doc/rbs/LICENSE" ]
if [ -n "$python" ]; then
  package=$(find "$prefix" -path '*-packages/rbs/__init__.py')
  [ -n "$package" ] || { echo "the Python package is not installed under $prefix"; exit 1; }
  # With the SQLite extension, rbs.connect through the link in the package as well.
  tables=$(cd "$scratch" && PYTHONPATH=$(dirname "$(dirname "$package")") "$python" -c '
import os, sys, rbs
print(rbs.__file__)
names = rbs.open(sys.argv[1]).tables
if os.path.exists(os.path.join(os.path.dirname(rbs.__file__), "rbs.so")):
    sql = rbs.connect(sys.argv[1]).execute("SELECT name FROM sqlite_master ORDER BY rowid")
    assert [r[0] for r in sql] == names
print(*names)' "$source/examples/SAMPLE")
  case $tables in "$prefix"/*"
CUSTOMER ORDERS PRODUCT ARCHIVE") ;; *) echo "installed rbs module: $tables"; exit 1 ;; esac
fi
echo "install ok"

# SPDX-License-Identifier: MIT
# Cross build for 32-bit Windows, as mingw-w64.cmake is for 64-bit Windows: vs_rbs.dll for
# an old 32-bit viewer, whose instance record is the 4532 bytes such a viewer reserves
# (vs_rbs_proc.h asserts the layout when it compiles).
#
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake \
#     -DRBS_GTEST_FROM_SOURCE=ON -DRBS_BUILD_BENCH=OFF -DRBS_SQLITE=OFF -DRBS_XLSX=OFF \
#     -DRBS_SHA256=OFF
#
# Wine runs 32-bit programs only with wine32, from Debian's i386 architecture; CI builds the
# DLL and checks its exports, and runs nothing of this build.
set(RBS_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

# SPDX-License-Identifier: MIT
# Cross build for 32-bit Windows, as mingw-w64.cmake is for 64-bit Windows: vs_rbs.dll for
# an old 32-bit viewer, whose instance record is the 4532 bytes such a viewer reserves
# (vs_rbs_proc.h asserts the layout when it compiles).
#
#   cmake --preset win32 (CMakePresets.json), which builds into build-win32/
#
# Wine runs 32-bit programs only with wine32, from Debian's i386 architecture; CI builds the
# DLL and checks its exports, and runs nothing of this build.
set(RBS_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

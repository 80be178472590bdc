# SPDX-License-Identifier: MIT
# Cross build for s390x, a big-endian 64-bit machine; ctest runs every binary under qemu-user.
#
#   cmake --preset s390x (CMakePresets.json), which builds into build-s390x/
#
# The compiler is clang 14 targeting s390x, with Debian's s390x C library, libstdc++ and
# binutils. Debian's own s390x g++ cannot be installed beside gcc-multilib, which the 32-bit
# build needs; clang takes the same libraries and leaves both builds possible on one machine.
# GoogleTest is built from its sources, as Debian ships libgtest for the build machine only.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)

set(RBS_S390X_TRIPLE s390x-linux-gnu)
set(RBS_S390X_SYSROOT /usr/${RBS_S390X_TRIPLE})

set(CMAKE_C_COMPILER clang-14)
set(CMAKE_C_COMPILER_TARGET ${RBS_S390X_TRIPLE})
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_CXX_COMPILER_TARGET ${RBS_S390X_TRIPLE})
set(CMAKE_AR /usr/bin/${RBS_S390X_TRIPLE}-ar)
set(CMAKE_RANLIB /usr/bin/${RBS_S390X_TRIPLE}-ranlib)
set(CMAKE_NM /usr/bin/${RBS_S390X_TRIPLE}-nm)

set(CMAKE_FIND_ROOT_PATH ${RBS_S390X_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x -L ${RBS_S390X_SYSROOT})

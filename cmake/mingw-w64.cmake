# SPDX-License-Identifier: MIT
# Cross build for 64-bit Windows with Debian's MinGW-w64; ctest runs every program under Wine.
#
#   cmake --preset win64 (CMakePresets.json), which builds into build-win64/
#
# The compilers are the "posix" flavour (std::thread and std::mutex over winpthreads; the
# "win32" one has neither). Every program and the filter's DLL link the C and C++ run times
# and winpthreads statically, so they need nothing on a Windows machine but its own system
# DLLs. Wine runs in a prefix of its own inside the build tree, without a display
# (cmake/wine.sh).
set(CMAKE_SYSTEM_NAME Windows)
# The 32-bit build sets the triple first (mingw-w64-i686.cmake).
if(NOT RBS_MINGW_TRIPLE)
  set(RBS_MINGW_TRIPLE x86_64-w64-mingw32)
endif()
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR ${RBS_MINGW_TRIPLE})
set(CMAKE_C_COMPILER ${RBS_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RBS_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${RBS_MINGW_TRIPLE}-windres)
set(CMAKE_AR /usr/bin/${RBS_MINGW_TRIPLE}-ar)
set(CMAKE_RANLIB /usr/bin/${RBS_MINGW_TRIPLE}-ranlib)
set(CMAKE_NM /usr/bin/${RBS_MINGW_TRIPLE}-nm)
set(CMAKE_OBJDUMP /usr/bin/${RBS_MINGW_TRIPLE}-objdump)
set(CMAKE_STRIP /usr/bin/${RBS_MINGW_TRIPLE}-strip)

set(CMAKE_FIND_ROOT_PATH /usr/${RBS_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# CLI11 and nlohmann's JSON are headers only: the build machine's headers serve, through a
# package of the build tree's whose include folder holds them alone (Debian's packages name
# /usr/include, which is the build machine's C library).
#   rbs_header_package(PACKAGE TARGET VERSION FOLDER) makes PACKAGE (version VERSION) with the
#   target TARGET over /usr/include/FOLDER, and points PACKAGE_DIR at it.
function(rbs_header_package package target version folder)
  set(dir ${CMAKE_BINARY_DIR}/header-packages/${package})
  if(NOT EXISTS ${dir}/${package}Config.cmake)
    file(MAKE_DIRECTORY ${dir}/include)
    file(CREATE_LINK /usr/include/${folder} ${dir}/include/${folder} SYMBOLIC)
    file(WRITE ${dir}/${package}Config.cmake "\
# ${package}'s headers for the Windows cross build (cmake/mingw-w64.cmake).
if(NOT TARGET ${target})
  add_library(${target} INTERFACE IMPORTED)
  set_target_properties(${target} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES \"\${CMAKE_CURRENT_LIST_DIR}/include\")
endif()
")
    # Any version of the same major version is served.
    string(REGEX MATCH "^[0-9]+" major ${version})
    file(WRITE ${dir}/${package}ConfigVersion.cmake "\
set(PACKAGE_VERSION ${version})
if(NOT PACKAGE_FIND_VERSION OR PACKAGE_FIND_VERSION_MAJOR EQUAL ${major})
  set(PACKAGE_VERSION_COMPATIBLE TRUE)
else()
  set(PACKAGE_VERSION_COMPATIBLE FALSE)
endif()
")
  endif()
  set(${package}_DIR ${dir} PARENT_SCOPE)
endfunction()
rbs_header_package(CLI11 CLI11::CLI11 2.1.2 CLI)
rbs_header_package(nlohmann_json nlohmann_json::nlohmann_json 3.11.2 nlohmann)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

set(CMAKE_CROSSCOMPILING_EMULATOR sh ${CMAKE_CURRENT_LIST_DIR}/wine.sh)

# What the target has: Debian has no Google Benchmark for MinGW-w64, and GoogleTest only as
# sources; the parts that need a library of the target follow from what it finds
# (rbs_feature.cmake: no SQLite, zlib for xlsx), and manifests take their digests from
# Windows' own CNG (cli/CMakeLists.txt).
set(RBS_BUILD_BENCH OFF CACHE BOOL "Build the benchmarks")
set(RBS_GTEST_FROM_SOURCE ON CACHE BOOL "Build GoogleTest from /usr/src/googletest")

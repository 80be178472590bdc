# SPDX-License-Identifier: MIT
# The Windows release archive: `cmake --build BUILD --target package` gives
# rbs-VERSION-win64.zip, whose one folder holds what a Windows user needs and nothing to
# install:
#   rbs.exe, vs_rbs.dll          the command and the filter, side by side (rbs looks for the
#                                filter beside itself first); the C and C++ run times are
#                                linked in (cmake/mingw-w64.cmake)
#   vs_rbs.h                     the filter's contract, for a viewer or host of one's own
#   README.md, LICENSE
#   SAMPLE1.RBF ... SAMPLE3.RBF  the sample database: `rbs.exe tables SAMPLE`
# The archive takes only the component "windows_zip", not the library-style install tree
# of CMakeLists.txt beside this file.
set(RBS_ZIP windows_zip)
install(TARGETS rbs vs_rbs RUNTIME DESTINATION . COMPONENT ${RBS_ZIP} EXCLUDE_FROM_ALL)
install(FILES
  ${PROJECT_SOURCE_DIR}/filter/vs_rbs.h
  ${PROJECT_SOURCE_DIR}/README.md
  ${PROJECT_SOURCE_DIR}/LICENSE
  ${PROJECT_SOURCE_DIR}/examples/SAMPLE1.RBF
  ${PROJECT_SOURCE_DIR}/examples/SAMPLE2.RBF
  ${PROJECT_SOURCE_DIR}/examples/SAMPLE3.RBF
  DESTINATION . COMPONENT ${RBS_ZIP} EXCLUDE_FROM_ALL)

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(RBS_ZIP_SYSTEM win64)
else()
  set(RBS_ZIP_SYSTEM win32)
endif()
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME rbs)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME rbs-${PROJECT_VERSION}-${RBS_ZIP_SYSTEM})
set(CPACK_STRIP_FILES ON)  # the debugging information stays in the build tree
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};rbs;${RBS_ZIP};/")
include(CPack)

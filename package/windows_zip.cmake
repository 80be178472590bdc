# SPDX-License-Identifier: MIT
# The Windows release archive: `cmake --build BUILD --target package` gives
# rbs-VERSION-win64.zip, whose one folder holds what a Windows user needs and nothing to
# install:
#   rbs.exe, vs_rbs.dll          the command and the filter, side by side (rbs looks for the
#                                filter beside itself first); the C and C++ run times are
#                                linked in (cmake/mingw-w64.cmake)
#   vs_rbs.h                     the filter's contract, for a viewer or host of one's own
#   README.md, LICENSE, rbs.txt  with CRLF line ends, for Notepad; rbs.txt is the manual
#                                (cli/rbs.1 through groff), where --help points on Windows
#   SAMPLE1.RBF ... SAMPLE3.RBF  the sample database: `rbs.exe tables SAMPLE`
# The archive takes only the component "windows_zip", not the library-style install tree
# of CMakeLists.txt beside this file.
set(RBS_ZIP windows_zip)
install(TARGETS rbs vs_rbs RUNTIME DESTINATION . COMPONENT ${RBS_ZIP} EXCLUDE_FROM_ALL)

# The text files with CRLF line ends, made as the build is configured (again when they change).
set(RBS_ZIP_TEXT ${CMAKE_CURRENT_BINARY_DIR}/windows_zip)
foreach(file README.md LICENSE)
  file(READ ${PROJECT_SOURCE_DIR}/${file} text)
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${RBS_ZIP_TEXT}/${file} "${text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${file})
endforeach()
# The manual as plain text (no overstrike, no escape sequences), built with the programs.
find_program(RBS_GROFF groff)
if(NOT RBS_GROFF)
  message(FATAL_ERROR "rbs: groff not found, which the Windows archive's manual (rbs.txt) is "
    "made with (Debian: apt-get install groff-base)")
endif()
string(CONCAT RBS_MANUAL_COMMAND "'${RBS_GROFF}' -man -rHY=0 -Tutf8 -P-cbou "
  "'${PROJECT_SOURCE_DIR}/cli/rbs.1' | sed 's/$/\\r/' > '${RBS_ZIP_TEXT}/rbs.txt'")
add_custom_command(OUTPUT ${RBS_ZIP_TEXT}/rbs.txt COMMAND sh -c ${RBS_MANUAL_COMMAND}
  DEPENDS ${PROJECT_SOURCE_DIR}/cli/rbs.1 VERBATIM)
add_custom_target(rbs_manual_text ALL DEPENDS ${RBS_ZIP_TEXT}/rbs.txt)

install(FILES
  ${PROJECT_SOURCE_DIR}/filter/vs_rbs.h
  ${RBS_ZIP_TEXT}/README.md
  ${RBS_ZIP_TEXT}/LICENSE
  ${RBS_ZIP_TEXT}/rbs.txt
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

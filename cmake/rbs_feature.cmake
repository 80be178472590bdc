# SPDX-License-Identifier: MIT
# A part of the build that needs a library of its target: the option RBS_<NAME>, which
# defaults to whether the library was found and links for this build, so that the features of
# a -m32 or cross build follow from what its toolchain finds (no -DRBS_<NAME>=OFF needed).
#   rbs_feature(NAME DOC WHAT PACKAGE FOUND LINKS)
#     DOC      what the part is, for the option and the messages ("--format sqlite")
#     WHAT     the library in messages ("SQLite"); PACKAGE its Debian development package
#     FOUND    whether it was found; LINKS whether it links for this build's target
# A part left out says so in a status line. An explicit -DRBS_<NAME>=ON that cannot be met
# stops the configuration. The Debian package is named only when the build is for this
# machine and found nothing: a cross or -m32 build cannot use the machine's package.
function(rbs_feature name doc what package found links)
  set(usable OFF)
  if(found AND links)
    set(usable ON)
  endif()
  option(RBS_${name} "${doc} (needs ${what})" ${usable})
  if(usable)
    if(NOT RBS_${name})
      message(STATUS "rbs: ${doc}: left out (RBS_${name}=OFF)")
    endif()
    return()
  endif()
  if(found)
    set(why "${what} does not link for this build's target")
  elseif(CMAKE_CROSSCOMPILING)
    set(why "no ${what} for ${CMAKE_SYSTEM_NAME} ${CMAKE_SYSTEM_PROCESSOR}")
  elseif(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_HOST_SYSTEM_PROCESSOR MATCHES "64")
    set(why "no 32-bit ${what} found")
  else()
    set(why "${what} not found (Debian: ${package})")
  endif()
  if(RBS_${name})
    message(FATAL_ERROR "rbs: RBS_${name} is ON, but ${why}; configure with -DRBS_${name}=OFF "
      "to build without it")
  endif()
  message(STATUS "rbs: ${doc}: left out (RBS_${name}=OFF: ${why})")
endfunction()

# SPDX-License-Identifier: MIT
# Writes the sample database afresh and compares it with the checked-in files.
file(REMOVE_RECURSE ${SCRATCH})
# EMULATOR: the cross build's emulator, empty otherwise.
execute_process(COMMAND ${EMULATOR} ${MKDB} sample ${SCRATCH} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "rbs-mkdb sample failed")
endif()
foreach(name SAMPLE1.RBF SAMPLE2.RBF SAMPLE3.RBF)
  file(SHA256 ${SCRATCH}/${name} fresh)
  file(SHA256 ${EXAMPLES}/${name} kept)
  if(NOT fresh STREQUAL kept)
    message(FATAL_ERROR "examples/${name} is not what rbs-mkdb sample writes: run examples/regenerate.sh")
  endif()
endforeach()

#!/bin/sh
# The filter's dynamic symbol table holds exactly the names of its public header.
#   exports_test.sh LIBRARY [NM]    NM reads the library's machine (default nm)
set -eu
library=$1
nm=${2:-nm}
expected="InitDataOffset SUAlloc VwAllocProc VwDoSpecial VwFreeProc VwGetData VwGetInfo
VwGetRtns VwGetSectionData VwLocalDown VwLocalUp VwRbsId VwRbsInit VwSetData
VwSetSectionData VwSetSoRtn VwSetUser VwStreamClose VwStreamOpen VwStreamRead
VwStreamReadRecord VwStreamSection VwStreamSeek VwStreamTell"
actual=$("$nm" -D --defined-only "$library" | awk '{print $3}' | sort | tr '\n' ' ')
wanted=$(echo $expected | tr ' ' '\n' | sort | tr '\n' ' ')
if [ "$actual" != "$wanted" ]; then
  echo "exported: $actual"
  echo "expected: $wanted"
  exit 1
fi
echo "exports ok"

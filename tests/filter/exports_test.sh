#!/bin/sh
# SPDX-License-Identifier: MIT
# The filter's exported names are exactly the names of its public header: the dynamic symbol
# table of the ELF library, the export name table of the Windows DLL.
#   exports_test.sh LIBRARY [NM]            an ELF library; NM reads its machine (default nm)
#   exports_test.sh LIBRARY.dll OBJDUMP     a DLL, read with its objdump -p
set -eu
library=$1
tool=${2:-nm}
expected="InitDataOffset SUAlloc VwAllocProc VwDoSpecial VwFreeProc VwGetData VwGetInfo
VwGetRtns VwGetSectionData VwLocalDown VwLocalUp VwRbsId VwRbsInit VwSetData
VwSetSectionData VwSetSoRtn VwSetUser VwStreamClose VwStreamNextTable VwStreamOpen VwStreamRead
VwStreamReadRecord VwStreamSection VwStreamSeek VwStreamTell"
case $library in
  *.dll)
    # The lines "[ N] Name" after "[Ordinal/Name Pointer] Table", up to the blank line.
    actual=$("$tool" -p "$library" |
      awk '/\[Ordinal\/Name Pointer\] Table/ {on = 1; next} on && NF == 0 {on = 0}
           on {print $NF}' | sort | tr '\n' ' ')
    ;;
  *)
    actual=$("$tool" -D --defined-only "$library" | awk '{print $3}' | sort | tr '\n' ' ')
    ;;
esac
wanted=$(echo $expected | tr ' ' '\n' | sort | tr '\n' ' ')
if [ "$actual" != "$wanted" ]; then
  echo "exported: $actual"
  echo "expected: $wanted"
  exit 1
fi
echo "exports ok"

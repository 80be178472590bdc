#!/bin/sh
# SPDX-License-Identifier: MIT
# The command's trace of the sample database is the checked-in one, byte for byte: the
# filter library as rbs loads it (libvs_rbs.so, or vs_rbs.dll under Wine) reads the sample
# as the test host reads it, and the trace reaches standard output unchanged.
#   trace_sample.sh RBS SAMPLE EXPECTED [EMULATOR...]
set -eu
rbs=$1
sample=$2
expected=$3
shift 3
"$@" "$rbs" trace "$sample" | cmp - "$expected"
echo "the trace of $sample is $expected"

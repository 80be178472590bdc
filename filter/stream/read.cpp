// read.cpp - the read loop and positions (placeholder until the streaming code lands).
#include "vs_rbs.h"

extern "C" {

int32_t VwStreamRead(CharStream*, RbsProc*) { return 0; }
int32_t VwStreamTell(CharStream*, RbsProc*) { return 0; }
int32_t VwStreamSeek(CharStream*, RbsProc*) { return 0; }
void VwStreamReadRecord(CharStream*, uint32_t, RbsProc*) {}

}  // extern "C"

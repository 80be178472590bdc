// open.cpp - opening and closing a database (placeholder until the catalog reader lands).
#include "vs_rbs.h"

extern "C" {

int32_t VwStreamOpen(CharStream*, uint16_t, const char*, FilterInfo*, RbsProc*) {
    return VW_OPEN_NOT_THIS_FORMAT;
}

void VwStreamClose(CharStream*, RbsProc*) {}

}  // extern "C"

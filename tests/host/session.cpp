// SPDX-License-Identifier: MIT
// session.cpp - see session.h.
#include "host/session.h"

namespace testhost {

// Ties one instance record to one MemFs and one Trace for a test. attach must come before any
// open, as it makes the stream and installs the trace; openDatabase does both. The open flag tells
// the destructor whether to close, so a test that calls VwStreamOpen or VwStreamClose itself must
// keep it up to date.
Session::Session() { proc = VwAllocProc(); }

Session::~Session() {
    if (open) VwStreamClose(stream, proc);
    if (stream != nullptr) {
        BlockFile back = nullptr;
        VwLocalDown(stream, &back, proc);
    }
    VwFreeProc(proc);
}

bool Session::attach(const std::string& dataName) {
    dataHandle = fs.open(dataName);
    if (dataHandle == nullptr) return false;
    VwLocalUp(dataHandle, &stream, proc);
    rbs::installRoutines(rbs::Trace::routines(), &VwSetSoRtn, proc);
    VwSetUser(reinterpret_cast<uintptr_t>(&trace), 0, proc);
    return stream != nullptr;
}

int32_t Session::openDatabase(const std::string& dataName, uint16_t fileId) {
    if (!attach(dataName)) return VW_FAILED;
    const int32_t result = VwStreamOpen(stream, fileId, dataName.c_str(), &info, proc);
    open = result == VW_OK;
    return result;
}

std::string Session::readAll(int maxSections) {
    for (int section = 0; section < maxSections; ++section) {
        VwStreamSection(stream, proc);
        std::string last;
        do {
            // The trace's newest line steers the loop: "break 5 " asks for another read of this
            // section, "break 2 " ends the whole run, and anything else moves on to the next
            // section.
            VwStreamRead(stream, proc);
            last = trace.lines().empty() ? "" : trace.lines().back();
        } while (last.rfind("break 5 ", 0) == 0);
        if (last.rfind("break 2 ", 0) == 0) break;
    }
    return trace.text();
}

}  // namespace testhost

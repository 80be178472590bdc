// SPDX-License-Identifier: MIT
// session.h - one filter instance wired to the test host, as a viewer wires it.
//
// A Session allocates an instance record, wraps the data file's MemFs handle with
// VwLocalUp, installs a Trace as the output routines and frees everything on destruction,
// closing the database first when it is still open.
#ifndef RBS_TESTS_HOST_SESSION_H
#define RBS_TESTS_HOST_SESSION_H

#include <string>

#include "host/mem_fs.h"
#include "trace.h"
#include "vs_rbs.h"

namespace testhost {

struct Session {
    MemFs fs;
    rbs::Trace trace;
    RbsProc* proc = nullptr;
    CharStream* stream = nullptr;
    BlockFile dataHandle = nullptr;
    bool open = false;

    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Wraps the named file of fs and installs the trace. False when there is no such file.
    bool attach(const std::string& dataName);
    // attach, then VwStreamOpen; the result of the open.
    int32_t openDatabase(const std::string& dataName, uint16_t fileId = RBS_FILE_RBASE);
    // Reads every section of the open database as a viewer does (VwStreamSection, then
    // VwStreamRead until the trace has answered a section or end break), at most
    // maxSections sections. The trace's text.
    std::string readAll(int maxSections = 1000);
    FilterInfo info{};
};

}  // namespace testhost

#endif  // RBS_TESTS_HOST_SESSION_H

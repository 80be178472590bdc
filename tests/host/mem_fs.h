// SPDX-License-Identifier: MIT
// mem_fs.h - the test host's files: in-memory BlockFile handles with a log and faults.
//
// A MemFs holds named files. Handles opened on it are real BlockFile objects (their first
// words are the operation slots), so the filter drives them exactly as it drives a viewer's.
// Every operation is logged as one line, and any operation kind can be made to fail on its
// n-th call, or from then on; reads can be cut short.
//
// Sibling opens (kind 9) resolve the base name in the parent handle's directory, the way a
// viewer resolves a file beside the one it opened.
//
// Opens by name (kind 1) carry no handle, so they cannot tell which MemFs is meant: they go
// to the calling thread's current MemFs, the one that thread made or host-opened a file of
// last (a thread_local, so that instances in several threads each reach their own files).
// A thread without one fails every kind-1 open, and the filter then opens the sibling by
// kind 9, which always finds the right MemFs. The destructor clears only its own thread's
// current MemFs, so a MemFs is destroyed on the thread that made it or last opened on it.
#ifndef RBS_TESTS_HOST_MEM_FS_H
#define RBS_TESTS_HOST_MEM_FS_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vs_rbs.h"

namespace testhost {

enum class Op { Close, Read, Seek, Tell, Open };

class MemFs {
public:
    MemFs();
    ~MemFs();
    MemFs(const MemFs&) = delete;
    MemFs& operator=(const MemFs&) = delete;

    void add(const std::string& name, std::vector<uint8_t> bytes);
    // The host's own open, as a viewer opens the data file; null when there is no such file.
    // It is not logged and does not count towards faults.
    BlockFile open(const std::string& name);
    // Makes the n-th call (from 1) of an operation kind fail; with always, that and every
    // later call.
    void fail(Op op, int nth, bool always = false);
    // Reads place at most maxRead bytes: of every file, or only of maxReadFile when it is set.
    uint32_t maxRead = UINT32_MAX;
    std::string maxReadFile;
    // Off, operations are not logged: a fuzz run makes millions of them.
    bool logging = true;

    int calls(Op op) const { return calls_[static_cast<int>(op)]; }
    int openHandles() const;
    const std::vector<std::string>& log() const { return log_; }
    void clearLog();
    // The name a handle was opened under.
    const std::string& nameOf(BlockFile handle) const;
    uint32_t positionOf(BlockFile handle) const;

    struct Handle;  // the object behind a BlockFile

private:
    friend struct HandleOps;
    bool failing(Op op);
    BlockFile make_handle(const std::string& name);

    std::map<std::string, std::vector<uint8_t>> files_;
    std::vector<std::unique_ptr<Handle>> handles_;
    std::vector<std::string> log_;
    int calls_[5] = {};
    int failNth_[5] = {};
    bool failAlways_[5] = {};
};

}  // namespace testhost

#endif  // RBS_TESTS_HOST_MEM_FS_H

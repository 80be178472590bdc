// SPDX-License-Identifier: MIT
// connection.h - the filter session a host holds for one database.
//
// A Connection is the loaded filter, an instance record of its own, the data file's
// BlockFile wrapped by VwLocalUp, the host's output routines installed (routines.h) and
// VwStreamOpen's result turned into an Error. It owns nothing else: reading sections and
// records is the Reader's (reader.h); hosts that want the raw protocol (the trace command,
// the null host) install their own routines on it. Two Connections on one database share
// nothing but the loaded library, so one host may hold several at once (a self-join).
#ifndef RBS_TOOLKIT_CONNECTION_H
#define RBS_TOOLKIT_CONNECTION_H

#include <cstdint>
#include <memory>
#include <string>

#include "filter_library.h"
#include "posix_block_file.h"
#include "routines.h"
#include "vs_rbs.h"

namespace rbs {

// The file type id for a data file: 1211 for the .RBS files of "RBase 5000", else 1210.
uint16_t fileTypeFor(const std::string& dataPath);

struct OpenOptions {
    std::string filterPath;  // empty: search (filter_library.h)
    uint16_t fileId = 0;     // 0: fileTypeFor(the data file)
};

class Connection {
public:
    using Routines = SoRoutines;

    // Opens the data file, installs routines with user1 as the first user word and opens the
    // database. Throws Error: NoSuchFile, Unreadable, NotDatabase, NoStructure,
    // FilterMissing, OutOfMemory.
    Connection(const std::string& dataPath, const OpenOptions& options, Routines routines,
               uintptr_t user1);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const FilterRoutines& rtn() const { return lib_->rtn(); }
    const FilterLibrary& library() const { return *lib_; }
    RbsProc* proc() const { return proc_; }
    CharStream* stream() const { return stream_; }
    const std::string& dataPath() const { return dataPath_; }
    uint64_t dataSize() const { return dataSize_; }
    uint16_t fileId() const { return fileId_; }
    const FilterInfo& info() const { return info_; }
    const FileEvents& events() const { return events_; }
    // Throws Unreadable when a read of a database file failed since the open.
    void checkReads() const;

private:
    std::shared_ptr<const FilterLibrary> lib_;
    std::string dataPath_;
    uint64_t dataSize_ = 0;
    uint16_t fileId_ = 0;
    FileEvents events_;
    BlockFile block_ = nullptr;
    RbsProc* proc_ = nullptr;
    CharStream* stream_ = nullptr;
    bool open_ = false;
    FilterInfo info_{};
};

}  // namespace rbs

#endif  // RBS_TOOLKIT_CONNECTION_H

// SPDX-License-Identifier: MIT
// connection.cpp - see connection.h.
#include "connection.h"

#include <cerrno>
#include <cstring>

#include "error.h"
#include "names.h"

namespace rbs {

// Holds one filter session from open to close: the constructor loads the library, opens the data
// file, has the filter allocate its instance record and wrap the file in a stream, installs the
// host's routines and opens the database. A failure on the way releases what was acquired and is
// thrown as an Error, its kind chosen from the result code and the file events. The destructor
// undoes a successful open in reverse.
uint16_t fileTypeFor(const std::string& dataPath) {
    const std::string name = baseName(dataPath);
    if (name.size() >= 4 && upperAscii(std::string_view(name).substr(name.size() - 4)) == ".RBS")
        return RBS_FILE_RBASE_5000;
    return RBS_FILE_RBASE;
}

Connection::Connection(const std::string& dataPath, const OpenOptions& options,
                       Routines routines, uintptr_t user1)
    : dataPath_(dataPath) {
    lib_ = FilterLibrary::load(options.filterPath);
    fileId_ = options.fileId != 0 ? options.fileId : fileTypeFor(dataPath);
    block_ = openBlockFile(dataPath, &events_);
    if (block_ == nullptr) {
        // Saved at once, before another call can change errno.
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            throw Error(Error::Kind::NoSuchFile, dataPath, "no such file");
        throw Error(Error::Kind::Unreadable, dataPath,
                    std::string("cannot read: ") + std::strerror(error));
    }
    dataSize_ = blockFileSize(block_);
    const FilterRoutines& r = lib_->rtn();
    // The destructor does not run for a constructor that throws, so each failure from here on must
    // call this first. The stream goes down before the record it was made with is freed, and the
    // block file is closed last.
    auto cleanup = [&] {
        if (stream_ != nullptr) {
            BlockFile back = nullptr;
            r.localDown(stream_, &back, proc_);
            stream_ = nullptr;
        }
        if (proc_ != nullptr) r.freeProc(proc_);
        proc_ = nullptr;
        block_->close(block_);
        block_ = nullptr;
    };
    proc_ = r.allocProc();
    if (proc_ != nullptr) r.localUp(block_, &stream_, proc_);
    if (proc_ == nullptr || stream_ == nullptr) {
        cleanup();
        throw Error(Error::Kind::OutOfMemory, dataPath, "the filter is out of memory");
    }
    // Done before streamOpen, so that the open already runs with the host's routines and user
    // word.
    installRoutines(routines, r.setSoRtn, proc_);
    r.setUser(user1, 0, proc_);
    // Within the filter's room whatever the path's length (posix_block_file.h).
    const std::string filterName = filterNameOf(block_);
    const int32_t result = r.streamOpen(stream_, fileId_, filterName.c_str(), &info_, proc_);
    if (result == VW_OK) {
        open_ = true;
        return;
    }
    // Copied before cleanup closes the block file, which was given a pointer to events_, so that
    // the tests below see the state the open left.
    const FileEvents events = events_;
    cleanup();
    // Tested before the result code: a failed read is reported as such, whatever the filter made
    // of it.
    if (events.readError != 0) {
        throw Error(Error::Kind::Unreadable, events.readErrorFile,
                    std::string("read failed: ") + std::strerror(events.readError));
    }
    if (result == VW_OPEN_NO_STRUCTURE) {
        const std::string name = events.openErrorName.empty()
                                     ? withSiblingDigit(baseName(dataPath), '1')
                                     : baseName(events.openErrorName);
        if (events.openError == EISDIR)
            throw Error(Error::Kind::Unreadable, dataPath,
                        "structure file " + name + " is not a regular file");
        // ENOENT, or no recorded error, falls through to NoStructure.
        if (events.openError != 0 && events.openError != ENOENT) {
            throw Error(Error::Kind::Unreadable, dataPath,
                        "structure file " + name + " cannot be read: " +
                            std::strerror(events.openError));
        }
        throw Error(Error::Kind::NoStructure, dataPath,
                    "structure file " + name + " not found beside it");
    }
    // The filter filled info once it took the file type; with the digit of a data file it
    // then opened the structure file (or the open would have failed as NO_STRUCTURE) and
    // found no table in it. By-name opens carry no file events, so that is all that says it.
    if (info_.typeCode == RBS_TYPE_CODE && siblingDigit(filterName) == '2') {
        throw Error(Error::Kind::NotDatabase, dataPath,
                    "no table to read in its structure file " +
                        withSiblingDigit(baseName(dataPath), '1'));
    }
    throw Error(Error::Kind::NotDatabase, dataPath, "not the data file of an R:BASE database");
}

// Runs only after a constructor that completed, so proc_ and stream_ are set.
Connection::~Connection() {
    const FilterRoutines& r = lib_->rtn();
    if (open_) r.streamClose(stream_, proc_);
    BlockFile back = nullptr;
    r.localDown(stream_, &back, proc_);
    r.freeProc(proc_);
    // localDown hands the block file back, and it is closed only if it is a real one.
    if (back != nullptr && back != VW_BLOCK_FAILED) back->close(back);
}

// The error is not cleared here, so a repeated call throws again.
void Connection::checkReads() const {
    if (events_.readError != 0) {
        throw Error(Error::Kind::Unreadable, events_.readErrorFile,
                    std::string("read failed: ") + std::strerror(events_.readError));
    }
}

}  // namespace rbs

// SPDX-License-Identifier: MIT
// error.h - the one exception type of the toolkit: what failed, with the file it concerns.
//
// Every failure a host can act on has its own Kind, so that a command can give each its own
// message and exit code; `file` names the file the failure concerns (empty when none does),
// `detail` is the reason in words (an errno text, a name that was looked for).
#ifndef RBS_TOOLKIT_ERROR_H
#define RBS_TOOLKIT_ERROR_H

#include <stdexcept>
#include <string>

namespace rbs {

class Error : public std::runtime_error {
public:
    enum class Kind {
        NoSuchFile,      // the database file given does not exist
        NotDatabase,     // the filter refused it: not the data file of an R:BASE database,
                         // or its structure file holds no table to read
        NoStructure,     // the structure file is not beside the data file
        Unreadable,      // a file exists but cannot be read (permission, I/O error)
        FilterMissing,   // libvs_rbs.so could not be loaded or is not the filter
        BadEncoding,     // iconv does not know the code page
        OutOfMemory,     // the filter could not allocate its instance record or stream
        Ambiguous,       // a database name that fits more than one database (a usage error)
        NoSuchTable,     // a table name that no table of the database has
    };

    Error(Kind kind, std::string file, std::string detail)
        : std::runtime_error(file.empty() ? detail : file + ": " + detail),
          kind_(kind), file_(std::move(file)), detail_(std::move(detail)) {}

    Kind kind() const { return kind_; }
    const std::string& file() const { return file_; }
    const std::string& detail() const { return detail_; }

private:
    Kind kind_;
    std::string file_;
    std::string detail_;
};

}  // namespace rbs

#endif  // RBS_TOOLKIT_ERROR_H

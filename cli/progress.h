// SPDX-License-Identifier: MIT
// progress.h - progress bars on stderr for long reads: the position in the data file
// against its size, or a run's databases and bytes done. Drawn only when stderr is a terminal and
// --quiet was not given, at most ten times a second; done() clears the line.
#ifndef RBS_CLI_PROGRESS_H
#define RBS_CLI_PROGRESS_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace rbs {
class Reader;
}

namespace rbs::cli {

class Progress {
public:
    Progress(rbs::Reader& reader, bool quiet);
    ~Progress();
    void label(std::string text) { label_ = std::move(text); }
    void done();

private:
    void draw(uint32_t position);
    rbs::Reader& reader_;
    bool on_ = false;
    bool drawn_ = false;
    uint64_t size_ = 0;
    std::string label_;
    std::chrono::steady_clock::time_point last_{};
};

// The one bar of a run over many databases: databases and bytes (of their data files) done
// of the total. Drawn as Progress is; clear() before a line goes to stderr under it.
class RunProgress {
public:
    RunProgress(std::size_t databases, uint64_t bytes, bool quiet);
    ~RunProgress() { clear(); }
    void update(std::size_t databasesDone, uint64_t bytesDone);
    void clear();

private:
    bool on_ = false;
    bool drawn_ = false;
    std::size_t databases_ = 0;
    uint64_t bytes_ = 0;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace rbs::cli

#endif  // RBS_CLI_PROGRESS_H

// progress.h - a progress bar on stderr for long reads: the position in the data file
// against its size. Drawn only when stderr is a terminal and --quiet was not given, at most
// ten times a second; done() clears the line.
#ifndef RBS_CLI_PROGRESS_H
#define RBS_CLI_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <string>

namespace rbs {
class Reader;
}

namespace rbscli {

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

}  // namespace rbscli

#endif  // RBS_CLI_PROGRESS_H

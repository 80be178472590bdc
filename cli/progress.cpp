// progress.cpp - see progress.h.
#include "progress.h"

#include <cstdio>

#include "database.h"
#include "platform.h"

namespace rbscli {

Progress::Progress(rbs::Reader& reader, bool quiet)
    : reader_(reader), on_(!quiet && platform::isTerminal(2)), size_(reader.connection().dataSize()) {
    if (on_ && size_ > 0) reader.onProgress([this](uint32_t position) { draw(position); }, 1024);
}

Progress::~Progress() {
    reader_.onProgress({});
    done();
}

void Progress::draw(uint32_t position) {
    const auto now = std::chrono::steady_clock::now();
    if (drawn_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    drawn_ = true;
    constexpr int kWidth = 30;
    const uint64_t permille = position >= size_ ? 1000 : uint64_t{position} * 1000 / size_;
    char bar[kWidth + 1];
    for (int i = 0; i < kWidth; ++i) bar[i] = static_cast<uint64_t>(i) * 1000 < permille * kWidth ? '#' : '.';
    bar[kWidth] = '\0';
    std::fprintf(stderr, "\r[%s] %3d%% %.40s\033[K", bar, static_cast<int>(permille / 10),
                 label_.c_str());
    std::fflush(stderr);
}

void Progress::done() {
    if (!drawn_) return;
    drawn_ = false;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
}

}  // namespace rbscli

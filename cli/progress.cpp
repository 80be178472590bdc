// SPDX-License-Identifier: MIT
// progress.cpp - see progress.h.
#include "progress.h"

#include <cstdio>

#include "database.h"
#include "platform.h"

namespace rbs::cli {

// Draws a one-line bar on stderr by returning to the line's start and writing over it. Progress
// hooks itself into the reader: the callback holds this object's address, so the reader must
// outlive it and the destructor takes the callback out before clearing the line. RunProgress has
// no hook and moves only when update() is called. In both, drawn_ lets the first draw past the
// time check and makes clearing a line never drawn do nothing.
Progress::Progress(rbs::Reader& reader, bool quiet)
    : reader_(reader),
      on_(!quiet && platform::isTerminal(2)),
      size_(reader.connection().dataSize()) {
    if (on_ && size_ > 0) reader.onProgress([this](uint32_t position) { draw(position); }, 1024);
}

Progress::~Progress() {
    reader_.onProgress({});
    done();
}

namespace {

// Cells between the brackets. A cell is filled once progress passes its left edge: 500 permille
// fills cells 0 to 14, 1 permille already fills one, 0 none.
constexpr int kWidth = 30;

// "[#####.....]" for permille of kWidth.
std::string bar(uint64_t permille) {
    std::string text(kWidth, '.');
    for (int i = 0; i < kWidth; ++i)
        if (static_cast<uint64_t>(i) * 1000 < permille * kWidth)
            text[static_cast<std::size_t>(i)] = '#';
    return "[" + text + "]";
}

}  // namespace

void Progress::draw(uint32_t position) {
    const auto now = std::chrono::steady_clock::now();
    if (drawn_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    drawn_ = true;
    // Widened before multiplying, as 32 bits would overflow from position 4294968 on.
    const uint64_t permille = position >= size_ ? 1000 : uint64_t{position} * 1000 / size_;
    std::fprintf(stderr, "\r%s %3d%% %.40s\033[K", bar(permille).c_str(),
                 static_cast<int>(permille / 10), label_.c_str());
    std::fflush(stderr);
}

void Progress::done() {
    if (!drawn_) return;
    drawn_ = false;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
}

RunProgress::RunProgress(std::size_t databases, uint64_t bytes, bool quiet)
    : on_(!quiet && platform::isTerminal(2)), databases_(databases), bytes_(bytes) {}

void RunProgress::update(std::size_t databasesDone, uint64_t bytesDone) {
    if (!on_) return;
    const auto now = std::chrono::steady_clock::now();
    if (drawn_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    drawn_ = true;
    // Without a byte total the databases are counted instead, and a run of none shows 100%.
    const uint64_t permille = bytes_ == 0
                                  ? (databases_ == 0 ? 1000 : databasesDone * 1000 / databases_)
                                  : (bytesDone >= bytes_ ? 1000 : bytesDone * 1000 / bytes_);
    std::fprintf(stderr, "\r%s %3d%% %zu/%zu databases, %llu/%llu MB\033[K", bar(permille).c_str(),
                 static_cast<int>(permille / 10), databasesDone, databases_,
                 static_cast<unsigned long long>(bytesDone >> 20),
                 static_cast<unsigned long long>(bytes_ >> 20));
    std::fflush(stderr);
}

void RunProgress::clear() {
    if (!drawn_) return;
    drawn_ = false;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
}

}  // namespace rbs::cli

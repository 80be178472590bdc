// SPDX-License-Identifier: MIT
// output.h - where exports and listings go: stdout or files that appear only when complete.
//
// Sink is a buffered writer over a descriptor. Writing to a pipe whose reader has gone
// (`rbs export ... | head`) throws ClosedPipe, which ends the command quietly; any other
// write failure throws Failure (kExitOutputFailed) naming the output.
//
// OutputSet gives each output file a temporary name in its target directory
// (".NAME.tmp-XXXXXX") and renames all of them to their names only by commit(), after
// the whole export has succeeded; until then, and on any failure or interruption, the
// temporaries are removed and no target is touched. commit() makes each file durable before
// its rename, and the folders of the renamed names after: a file that is there after a power
// loss is whole. By what a target is (platform.h's outputTarget):
//   nothing           a new file;
//   a regular file    replaced, when overwriting was asked for (--force), else refused
//                     (kExitOutputExists);
//   a symbolic link   followed: what it leads to is the target, by these rules (a link to a
//                     regular file: that file is replaced and the link kept); a link that
//                     leads nowhere is refused, as is a folder;
//   anything else     a device (/dev/null, NUL), a FIFO or a standard stream (/dev/stdout):
//                     written in place, as the shell's `>` would, without --force, as the
//                     export goes (a format that writes a file of its own, sqlite or xlsx,
//                     into a temporary in the system's temporary folder, copied in by
//                     commit()). What was written stays there when the export fails.
//
// SIGINT, SIGTERM and SIGHUP only set a flag, which long loops test with checkInterrupted();
// SIGPIPE is ignored, so a closed pipe comes back as EPIPE.
#ifndef RBS_CLI_OUTPUT_H
#define RBS_CLI_OUTPUT_H

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace rbs::cli {

void installSignalHandlers();
// Whether a signal has come.
bool interrupted();
// Throws Failure (kExitInterrupted) once a signal has come.
void checkInterrupted();

// The writers of records put their bytes straight into the Sink's buffer: room(n) gives where
// to put up to n bytes, wrote(end) takes what was put down up to end. What write(), put() and
// buffer() are given comes after it, in that order.
class Sink {
public:
    Sink(int fd, std::string name) : fd_(fd), name_(std::move(name)) { buffer_.reserve(kSize); }
    // A Sink whose bytes go to a callback instead (an HTTP response's body, rbs serve); a
    // callback that returns false is a reader that has gone: ClosedPipe.
    using Target = std::function<bool(std::string_view)>;
    Sink(Target target, std::string name)
        : fd_(-1), name_(std::move(name)), target_(std::move(target)) {
        buffer_.reserve(kSize);
    }
    ~Sink() = default;
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;

    void write(std::string_view text) {
        buffer_.append(text);
        maybeFlush();
    }
    void put(char c) {
        buffer_ += c;
        maybeFlush();
    }
    // The buffer itself, for writers that put many small pieces; call maybeFlush() after.
    std::string& buffer() { return buffer_; }
    void maybeFlush() {
        if (used_ + buffer_.size() >= kSize) flush();
    }
    // Where to put down at most n bytes, which wrote() then takes: one test for a record.
    char* room(std::size_t n) {
        if (!buffer_.empty() || capacity_ - used_ < n) makeRoom(n);
        return data_.get() + used_;
    }
    // The bytes from room() up to end are written.
    void wrote(const char* end) {
        used_ = static_cast<std::size_t>(end - data_.get());
        if (used_ >= kSize) flush();
    }
    // A value put down at `from` as `text` (which lies there), to be written in another form:
    // text is kept in `copy` (the buffer may move), form(out, copy) makes the form in `out`,
    // which is put down at `from` with room for `after` more bytes behind it. Its end. The
    // writers' way for the few values that need quotes or escapes.
    template <class Form>
    char* rewrite(char* from, std::string_view text, std::string& copy, std::string& out,
                  std::size_t after, Form form) {
        copy.assign(text);
        wrote(from);
        out.clear();
        form(out, copy);
        char* const at = room(out.size() + after);
        std::memcpy(at, out.data(), out.size());
        return at + out.size();
    }
    void flush();
    const std::string& name() const { return name_; }

private:
    static constexpr std::size_t kSize = 1 << 16;
    // What buffer_ holds moved behind what was put down, and room for n bytes after it: the
    // buffer flushed first where it has too little, and made larger where it has less.
    void makeRoom(std::size_t n);
    // The bytes to the descriptor or the target.
    void send(const char* bytes, std::size_t size);

    int fd_;
    std::string name_;
    Target target_;
    std::unique_ptr<char[]> data_;  // the bytes put down: used_ of capacity_
    std::size_t used_ = 0, capacity_ = 0;
    std::string buffer_;  // the bytes written after them
};

// stdout as a Sink.
Sink& standardOutput();

// The bytes of the file at from, in place of those of the file at to (the temporary of an
// output that starts as a copy). Failure (kExitOutputFailed).
void copyFile(const std::string& from, const std::string& to);

class OutputSet {
public:
    explicit OutputSet(bool overwrite) : overwrite_(overwrite) {}
    ~OutputSet();  // removes what was not committed
    OutputSet(const OutputSet&) = delete;
    OutputSet& operator=(const OutputSet&) = delete;

    // Throws Failure: kExitOutputExists for a target that exists (without overwrite).
    void reserve(const std::string& target);
    // Creates the temporary for a reserved target and returns its path.
    std::string temporary(const std::string& target);
    // A Sink over a new temporary for target; the file is closed by close(), which ends the
    // Sink as well.
    Sink& open(const std::string& target);
    void close(Sink& sink);
    void commit();
    // Makes the directory outputs go to (and its parents); one it made is removed again,
    // when empty, unless the outputs were committed. Failure (kExitOutputFailed).
    void makeDirectory(const std::string& path);

private:
    struct Entry {
        std::string target;
        std::string file;  // what is written: the target, or the file a link leads to
        bool inPlace = false;
        std::string temp;
        int fd = -1;
        std::unique_ptr<Sink> sink;
    };
    void closeEntry(Entry& e);
    Entry& entry(const std::string& target);
    bool overwrite_;
    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t> byTarget_;  // index in entries_: one file
                                                             // per table, and tables by the
                                                             // thousand cost no search each
    std::vector<std::string> madeDirectories_;               // deepest last
    bool committed_ = false;
};

}  // namespace rbs::cli

#endif  // RBS_CLI_OUTPUT_H

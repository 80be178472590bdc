// SPDX-License-Identifier: MIT
// guarded_server.cpp - see guarded_server.h.
#include "guarded_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <thread>

namespace rbs::serve {

namespace {

using Clock = std::chrono::steady_clock;

// Waits until sock is ready for `events`, for at most `ms` (negative: none). Whether it is.
bool wait_for(int sock, short events, long ms) {
    // poll takes a negative timeout as "wait for ever", so a deadline already past must be caught
    // here.
    if (ms < 0) return false;
    pollfd p{sock, events, 0};
    for (;;) {
        const int n = ::poll(&p, 1, static_cast<int>(std::min<long>(ms, 1 << 30)));
        if (n < 0 && errno == EINTR) continue;
        // A hang-up or error counts as ready: the recv or send that follows then reports it.
        return n > 0 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
    }
}

// When the system call fails, ip and port keep the caller's values. For a family other than IPv4
// and IPv6, ip becomes empty and port is left alone.
void address_of(int sock, bool peer, std::string& ip, int& port) {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    const int got = peer ? ::getpeername(sock, reinterpret_cast<sockaddr*>(&address), &size)
                         : ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &size);
    if (got != 0) return;
    char text[INET6_ADDRSTRLEN] = "";
    if (address.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&address);
        ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
        port = ntohs(a->sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&address);
        ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
        port = ntohs(a->sin6_port);
    }
    ip = text;
}

// One connection's socket, read through a buffer with the head's deadline and byte budget.
class GuardedStream final : public httplib::Stream {
public:
    GuardedStream(int sock, const ConnectionLimits& limits) : sock_(sock), limits_(limits) {}

    // A new request may begin: its head gets the whole deadline and budget again.
    void startRequest() {
        deadline_ = Clock::now() + std::chrono::seconds(limits_.requestSeconds);
        budget_ = limits_.requestBytes;
    }
    // Lifts only the deadline. The byte budget stays in force, and each wait is still bounded by
    // ioSeconds.
    void requestArrived() { deadline_ = Clock::time_point::max(); }
    // Bytes of a next request that came with the last one (pipelined).
    bool buffered() const { return begin_ < end_; }

    bool is_readable() const override {
        // The buffer is asked first, because poll knows nothing of bytes already taken from the
        // socket.
        return begin_ < end_ || wait_for(sock_, POLLIN, wait_ms());
    }
    bool is_writable() const override {
        return wait_for(sock_, POLLOUT, limits_.ioSeconds * 1000L);
    }
    // Refills the buffer only when it is empty, then hands out what is there, which may be less
    // than `size`: 300 bytes buffered answer a request for 1000 with 300.
    ssize_t read(char* ptr, std::size_t size) override {
        if (begin_ == end_) {
            if (budget_ == 0 || !wait_for(sock_, POLLIN, wait_ms())) return -1;
            // Never takes more than the budget allows: with 5000 bytes left, the first recv asks
            // for at most 4096 and, if it gets them, the next for at most 904. At 0 the test above
            // returns -1, as a recv of length 0 would look like the peer closing.
            const ssize_t n = ::recv(sock_, buffer_, std::min(sizeof buffer_, budget_), 0);
            if (n <= 0) return n;
            budget_ -= static_cast<std::size_t>(n);
            begin_ = 0;
            end_ = static_cast<std::size_t>(n);
        }
        const std::size_t n = std::min(size, end_ - begin_);
        std::copy(buffer_ + begin_, buffer_ + begin_ + n, ptr);
        begin_ += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char* ptr, std::size_t size) override {
        if (!is_writable()) return -1;
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; a SIGPIPE would
        // by default end the whole process. Fewer bytes than `size` may be sent, and the count
        // says how many.
        return ::send(sock_, ptr, size, MSG_NOSIGNAL);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        address_of(sock_, true, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        address_of(sock_, false, ip, port);
    }
    socket_t socket() const override { return sock_; }

private:
    // What a read may wait: the I/O timeout, cut short by the head's deadline.
    long wait_ms() const {
        long ms = limits_.ioSeconds * 1000L;
        if (deadline_ != Clock::time_point::max()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
            // With ioSeconds at 5 and 2 seconds to the deadline, the wait is 2000 ms. Past the
            // deadline the result is negative and wait_for refuses at once, even if bytes are
            // waiting.
            ms = std::min<long>(ms, static_cast<long>(left.count()));
        }
        return ms;
    }

    int sock_;
    const ConnectionLimits& limits_;
    Clock::time_point deadline_ = Clock::time_point::max();
    std::size_t budget_ = 0;
    char buffer_[4096];
    std::size_t begin_ = 0, end_ = 0;
};

// The stream of the connection this worker thread is serving, or null between connections. It lets
// requestArrived(), called on the same thread, reach a stream that is local to
// process_and_close_socket.
thread_local GuardedStream* t_current = nullptr;

}  // namespace

GuardedServer::GuardedServer(const ConnectionLimits& limits) : limits_(limits) {
    // hardware_concurrency may return 0 when the number is unknown. With 4 cores there are 8
    // workers, with 16 there are 16.
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t workers = std::max<std::size_t>(8, cores);
    // httplib takes ownership of the pool and deletes it.
    new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
    set_read_timeout(limits.ioSeconds);
    set_write_timeout(limits.ioSeconds);
    set_keep_alive_timeout(limits.ioSeconds);
    set_keep_alive_max_count(limits.keepAliveRequests);
    set_payload_max_length(limits.requestBytes);
}

void GuardedServer::requestArrived() {
    if (t_current != nullptr) t_current->requestArrived();
}

// Serves one connection on a worker thread, request after request, until the count runs out, the
// client falls idle, a request fails or the server stops. The socket is closed here on every path,
// exceptions included.
bool GuardedServer::process_and_close_socket(socket_t sock) {
    // A blocking send can still wait for room after poll has called the socket writable; this
    // bounds that wait too.
    timeval io{limits_.ioSeconds, 0};
    ::setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &io, sizeof io);
    GuardedStream stream(sock, limits_);
    t_current = &stream;
    bool ok = false;
    try {
        for (std::size_t left = limits_.keepAliveRequests; left > 0; --left) {
            // stop() invalidates the listening socket, so a kept-alive connection ends here before
            // taking another request.
            if (svr_sock_ == INVALID_SOCKET) break;
            // Pipelined bytes already in the buffer would not wake poll, so they skip the wait.
            if (!stream.buffered() && !wait_for(sock, POLLIN, limits_.ioSeconds * 1000L)) break;
            // Started after the wait, so that idle time between requests does not use up the next
            // head's deadline.
            stream.startRequest();
            bool closed = false;
            // On the last request allowed, `left == 1` tells httplib to close the connection after
            // the response.
            ok = process_request(stream, left == 1, closed, nullptr);
            if (!ok || closed) break;
        }
    } catch (...) {
        // A response that failed half-way (a download's writer): the connection ends, so the
        // client sees it cut short, never complete.
        ok = false;
    }
    // Cleared before `stream` goes out of scope, or the pointer would dangle until this thread's
    // next connection.
    t_current = nullptr;
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
}

}  // namespace rbs::serve

// SPDX-License-Identifier: MIT
// guarded_server.h - cpp-httplib's server with every connection bounded, so that no client
// can hold a worker or memory for ever.
//
// cpp-httplib bounds each read and write by a timeout and a line of a request by 8 KiB, but
// not the time or the bytes of a whole request head: a client sending a byte every few
// seconds, or headers without end, would keep its worker. Here each connection is read
// through a stream of our own (the library's Stream interface, as its TLS server does):
//   - a request's head (request line, headers, and any body) must arrive within
//     `requestSeconds` of its first byte, and within `requestBytes` in all;
//   - each read and write waits at most `ioSeconds` (SO_SNDTIMEO too, for writers that
//     write to the socket through their own buffer);
//   - a connection serves at most `keepAliveRequests` requests, and waits at most
//     `ioSeconds` for the next one.
// Once a handler has the request (requestArrived, from the pre-routing handler) the head's
// deadline is lifted: a long download is bounded by its writes alone.
#ifndef RBS_SERVE_GUARDED_SERVER_H
#define RBS_SERVE_GUARDED_SERVER_H

#include <httplib.h>

#include <cstddef>

namespace rbs::serve {

struct ConnectionLimits {
    int requestSeconds = 10;
    int ioSeconds = 5;
    std::size_t requestBytes = 64 * 1024;
    std::size_t keepAliveRequests = 100;
    std::size_t headers = 64;  // checked by the caller once they are parsed
};

class GuardedServer : public httplib::Server {
public:
    explicit GuardedServer(const ConnectionLimits& limits);
    const ConnectionLimits& limits() const { return limits_; }
    // Called on a worker with the request parsed: its head's deadline no longer applies.
    static void requestArrived();

private:
    bool process_and_close_socket(socket_t sock) override;
    ConnectionLimits limits_;
};

}  // namespace rbs::serve

#endif  // RBS_SERVE_GUARDED_SERVER_H

// SPDX-License-Identifier: MIT
// command.cpp - rbs serve: the databases and archives given, browsed and searched in a web
// browser, from a server in this process on loopback (routes.h, access.h, guarded_server.h).
// It prints the URL with the run's access token and serves until Ctrl-C (exit 130): the
// listening socket closes, requests in flight end (a download that is cut ends without its
// last chunk, so that it never looks complete), and the workers are joined.
#include <sys/socket.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <thread>

#include "access.h"
#include "archive.h"
#include "catalog.h"
#include "commands.h"
#include "common.h"
#include "export.h"
#include "filter_library.h"
#include "guarded_server.h"
#include "options.h"
#include "output.h"
#include "routes.h"

namespace rbs::cli {

namespace {

struct ServeOptions {
    std::vector<std::string> paths;
    DatabaseOptions db;
    ArchiveOptions archive;
    std::string host = "127.0.0.1";
    int port = 8000;
    int timeout = rbs::serve::ConnectionLimits{}.requestSeconds;
};

bool loopback(const std::string& host) {
    return host == "127.0.0.1" || host == "::1" || host == "localhost";
}

void run(ServeOptions& o) {
    // Loaded once for the server's life: each request's Reader takes its own reference.
    const auto library = rbs::FilterLibrary::load(o.db.filter);
    const rbs::serve::Catalog catalog(o.paths, {o.archive.recursive, o.archive.follow}, o.db);
    rbs::serve::ConnectionLimits limits;
    limits.requestSeconds = o.timeout;
    rbs::serve::GuardedServer server(limits);
    // Debian's cpp-httplib listens with a queue of 5 connections, built into its library:
    // many clients at once would each wait a second for the kernel to try again. The socket
    // the server binds is listened on again, after the bind, with the system's longest queue.
    int listening = -1;
    server.set_socket_options([&listening](socket_t socket) {
        httplib::default_socket_options(socket);
        listening = socket;
    });
    int port = o.port;
    if (port == 0) {
        port = server.bind_to_any_port(o.host);
        if (port <= 0) port = -1;
    } else if (!server.bind_to_port(o.host, port)) {
        port = -1;
    }
    if (port >= 0 && listening >= 0) ::listen(listening, SOMAXCONN);
    if (port < 0)
        throw Failure(kExitOutputFailed, "cannot listen on " + o.host + " port " +
                                             std::to_string(o.port) + ": " +
                                             "the address is in use or not this machine's");
    if (!loopback(o.host))
        std::fprintf(stderr,
                     "rbs: warning: listening on %s, not on loopback: whoever reaches it with the "
                     "token can read these databases, over plain HTTP\n",
                     o.host.c_str());
    const rbs::serve::Access access(o.host, port);
    rbs::serve::installRoutes(server, catalog, access);
    std::size_t tables = 0;
    for (const auto& d : catalog.databases()) tables += d.tables.size();
    std::printf("rbs: serving %s (%s); Ctrl-C stops\n%s\n",
                rbs::cli::counted(catalog.databases().size(), "database").c_str(),
                rbs::cli::counted(tables, "table").c_str(), access.url().c_str());
    std::fflush(stdout);
    std::thread listener([&server] { server.listen_after_bind(); });
    while (!interrupted()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    server.stop();
    listener.join();
    throw Failure(kExitInterrupted, "interrupted: the server has stopped");
}

}  // namespace

void addServeCommand(CLI::App& app) {
    auto [command, options] =
        addCommand(app, "serve", "browse and search databases and archives in a web browser", run);
    command->add_option("DB", options->paths, "databases and folders to serve")->required();
    addTypeOption(*command, options->db);
    addEncodingOption(*command, options->db);
    addFilterOption(*command, options->db);
    addArchiveOptions(*command, options->archive, false);
    command->add_option("--port", options->port, "the port (0: any free one)")
        ->check(CLI::Range(0, 65535))
        ->default_str("8000");
    command
        ->add_option("--host", options->host,
                     "the address to listen on (default 127.0.0.1; any other one is "
                     "reachable from other machines: a warning says so)")
        ->default_str("127.0.0.1");
    command
        ->add_option("--timeout", options->timeout,
                     "seconds a request may take to arrive (its line and headers)")
        ->check(CLI::Range(1, 3600))
        ->default_str(std::to_string(rbs::serve::ConnectionLimits{}.requestSeconds));
}

}  // namespace rbs::cli

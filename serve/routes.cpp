// SPDX-License-Identifier: MIT
// routes.cpp - see routes.h.
#include "routes.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "formats.h"
#include "output.h"
#include "pages.h"
#include "platform.h"
#include "search.h"
#include "sql_box.h"
#include "table_names.h"
#include "table_rows.h"
#include "xlsx_writer.h"

namespace rbs::serve {

namespace {

// Bounds the "limit" parameter, and with it the rows that one page answer renders and holds in
// memory.
constexpr uint64_t kMostRowsPerPage = 1000;

const char* const kHtml = "text/html; charset=utf-8";
const char* const kJson = "application/json; charset=utf-8";

// Thrown by parameter() and caught in the route's handler, which answers 400. It is not a
// std::exception, so if it got past that handler the answer would be a 500 with "internal error".
struct BadRequest {
    std::string why;
};

// The path's segments, each percent-decoded (from the request target as it came, so that a
// name holding "%2F" stays one segment).
std::vector<std::string> segments_of(const httplib::Request& req) {
    // Splitting comes before decoding, so an encoded slash cannot split a name: "/0/a%2Fb?page=2"
    // gives "0" and "a/b". Without a "?" find returns npos and the whole target is kept.
    const std::string path = req.target.substr(0, req.target.find('?'));
    std::vector<std::string> parts;
    std::size_t at = 1;
    while (at <= path.size()) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        // Empty segments are dropped, so "/0//t/" equals "/0/t" and "/" gives no segment at all.
        // The false leaves "+" as it is, since it means a space in a query but not in a path.
        if (end > at)
            parts.push_back(httplib::detail::decode_url(path.substr(at, end - at), false));
        at = end + 1;
    }
    return parts;
}

// The text must be longer than the ending, so that cutting the ending off leaves at least one
// character. A bare ".json" therefore does not count, and serve() tests for it by itself.
bool ends_with(const std::string& text, const std::string& end) {
    return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// At most 18 digits always fit in 64 bits, so strtoull cannot overflow. Testing each character
// first also shuts out the signs and spaces that strtoull would accept.
std::optional<uint64_t> number_of(const std::string& text) {
    if (text.empty() || text.size() > 18) return std::nullopt;
    for (const char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    return std::strtoull(text.c_str(), nullptr, 10);
}

uint64_t parameter(const httplib::Request& req, const char* name, uint64_t least, uint64_t most,
                   uint64_t otherwise) {
    // An empty value counts as absent, because a form sends its blank fields too, as in "page=".
    // The default is returned without a range check.
    if (!req.has_param(name) || req.get_param_value(name).empty()) return otherwise;
    const auto n = number_of(req.get_param_value(name));
    // A bad value is refused rather than clamped: "limit=0" gives "limit takes a whole number from
    // 1 to 1000".
    if (!n || *n < least || *n > most)
        throw BadRequest{std::string(name) + " takes a whole number from " + std::to_string(least) +
                         " to " + std::to_string(most)};
    return *n;
}

// Whether the client asked for JSON without naming it in the path.
bool accepts_json(const httplib::Request& req) {
    const std::string accept = req.get_header_value("Accept");
    const std::size_t json = accept.find("application/json");
    // Decides by position: JSON must be named before text/html. If text/html is absent, find gives
    // npos, which is greater than any position, so JSON is chosen.
    return json != std::string::npos && accept.find("text/html") > json;
}

void send(httplib::Response& res, bool json, const std::string& body) {
    res.set_content(body, json ? kJson : kHtml);
}

void not_found(httplib::Response& res, bool json, const std::string& what) {
    res.status = 404;
    if (json) {
        std::string body = "{\"error\": ";
        rbs::cli::appendJsonString(body, what);
        send(res, true, body + "}\n");
    } else {
        send(res, false, htmlMessage("Not found", what));
    }
}

// Reads the parameters that query_string in pages.cpp writes, so names and defaults must change in
// both places.
RowQuery row_query(const httplib::Request& req, const TableInfo& table) {
    RowQuery q;
    q.limit = parameter(req, "limit", 1, kMostRowsPerPage, 50);
    // The upper bound keeps the product below small: 10^12 pages of 1000 rows stay under 10^15,
    // far from wrapping. Page 3 at 50 rows gives offset 100.
    const uint64_t page = parameter(req, "page", 1, 1000000000000, 1);
    q.offset = (page - 1) * q.limit;
    q.anywhere = req.get_param_value("q");
    const uint64_t columns = table.columns.size();
    if (req.has_param("col") && !req.get_param_value("col").empty()) {
        // With no columns, columns - 1 would wrap to the largest number and let any index through,
        // so the bound becomes 0.
        q.column = parameter(req, "col", 0, columns == 0 ? 0 : columns - 1, 0);
        q.equals = req.get_param_value("eq");
    }
    if (req.has_param("sort") && !req.get_param_value("sort").empty())
        q.sort = parameter(req, "sort", 0, columns == 0 ? 0 : columns - 1, 0);
    q.descending = req.get_param_value("desc") == "1";
    return q;
}

// The whole table by the export's writer for `format`, as the body of res, streamed.
void download(const Catalog& catalog, const DatabaseInfo& info, const TableInfo& table,
              const rbs::cli::Format& format, httplib::Response& res) {
    rbs::FileNames files;
    const std::string file = files.take(table.name, format.extension);
    // The filename* form takes a percent-encoded UTF-8 name, so quotes, line ends or non-ASCII
    // letters in a table name cannot break the header.
    res.set_header("Content-Disposition", "attachment; filename*=UTF-8''" + urlEncode(file));
    const std::string type = std::string(format.name) == "csv"     ? "text/csv; charset=utf-8"
                             : std::string(format.name) == "jsonl" ? "application/jsonl"
                             : std::string(format.name) == "html"
                                 ? kHtml
                                 : "application/vnd.openxmlformats-officedocument."
                                   "spreadsheetml.sheet";
    const bool ownFile = format.output == rbs::cli::Format::Output::OwnFile;
    // The provider runs after this function has returned, so what it holds by reference must
    // outlive the response; ownFile is a local and is copied. It sends the whole table in one
    // call. The headers are gone by then, so a failure can no longer become an error page, and
    // returning false cuts the answer short.
    res.set_chunked_content_provider(type, [&catalog, &info, &table, &format, ownFile](
                                               size_t, httplib::DataSink& sink) {
        std::string temporary;
        try {
            TableRows rows(catalog, info, table);
            rbs::Diagnostics diagnostics(rows.codepage());
            rbs::cli::FormatSettings settings;
            const std::string empty;
            if (ownFile) {
                // The writer makes a file of its own: a temporary one, sent once complete.
                temporary = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                            std::string("/rbs-serve-XXXXXX");
                // The descriptor serves to create the file and is closed at once, as the writer is
                // given the path. Nothing has been sent yet if this fails.
                const int fd = rbs::cli::platform::createTemporary(temporary);
                if (fd < 0) return false;
                ::close(fd);
            }
            auto writer = format.make(rbs::cli::WriterSetup{rows.cells(), diagnostics, info.path,
                                                            settings, false, temporary, temporary});
            rbs::cli::Sink out(
                [&sink](std::string_view data) { return sink.write(data.data(), data.size()); },
                "the download");
            writer->use(out);
            const rbs::cli::TableOut out_table{table.name, table.columns, &table.section};
            writer->begin(out_table);  // which the writer may hold until its end
            uint64_t n = 0;
            rows.each([&](const rbs::Record& record) {
                writer->row(record);
                // Checked once in 4096 rows to keep its cost away from the inner loop. Anything
                // thrown here ends in the catch below, which removes the temporary file.
                if (++n % 4096 == 0) rbs::cli::checkInterrupted();
                return true;
            });
            // The writer must end and finish before the flush, or its last output would be
            // missing. The temporary file is also read back after these steps, when the writer is
            // done with it.
            writer->end();
            writer->finish();
            out.flush();
            if (ownFile) {
                FILE* f = std::fopen(temporary.c_str(), "rb");
                if (f == nullptr) throw std::runtime_error("cannot read the workbook");
                char buffer[1 << 16];
                bool ok = true;
                // Copies in pieces of 64 KiB, so a large workbook is never held whole in memory,
                // and stops at the first write that the client does not take.
                for (std::size_t got; ok && (got = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
                    ok = sink.write(buffer, got);
                // Closing and removing come before the test of ok, so the file goes away whether
                // or not the client took all of it.
                std::fclose(f);
                rbs::cli::platform::removeFile(temporary);
                if (!ok) return false;
            }
            // Sends the final chunk, which tells the client that the body is complete. It must
            // stay last, after every write has succeeded.
            sink.done();
            return true;
        } catch (...) {
            // Ended without its last chunk: the client sees the download cut short.
            if (!temporary.empty()) rbs::cli::platform::removeFile(temporary);
            return false;
        }
    });
}

// Fixed names are tried first, then database, table and row by the number of segments. Fixed names
// cannot hide a database, as those are addressed by number alone.
void serve(const Catalog& catalog, const httplib::Request& req, httplib::Response& res) {
    std::vector<std::string> parts = segments_of(req);
    bool json = accepts_json(req);
    if (parts.empty() || (parts.size() == 1 && parts[0] == ".json"))
        return send(res, json || !parts.empty(),
                    json || !parts.empty() ? homeJson(catalog) : homeHtml(catalog, haveSql()));
    // A ".json" ending asks for JSON, unless the whole segment is a name (checked below).
    std::string& last = parts.back();
    // Kept apart from json because a table's own name may end in ".json". The ending counts as a
    // request for JSON once the full name has failed to match a table.
    const bool jsonEnding = ends_with(last, ".json");
    if (parts.size() == 1 && last == "style.css")
        return res.set_content(styleSheet(), "text/css; charset=utf-8");
    if (parts.size() == 1 && (last == "search" || last == "search.json"))
        return search(catalog, req.get_param_value("q"), json || jsonEnding, res);
    // Without SQL support this is passed over, and "sql" then fails as a database number and gives
    // a 404.
    if (parts.size() == 1 && (last == "sql" || last == "sql.json") && haveSql())
        return runSql(catalog, req.get_param_value("q"), json || jsonEnding, res);

    // A copy, so that the error message below can still quote the segment as it was asked for.
    std::string first = parts[0];
    if (parts.size() == 1 && jsonEnding) {
        json = true;
        first.resize(first.size() - 5);
    }
    const auto database = number_of(first);
    const auto& dbs = catalog.databases();
    // The order matters: the optional is tested before it is read, and the index is bounded before
    // dbs is indexed.
    if (!database || *database >= dbs.size())
        return not_found(res, json, "no such database: " + parts[0]);
    const DatabaseInfo& info = dbs[*database];
    if (parts.size() == 1)
        return send(res, json,
                    json ? databaseJson(catalog, *database) : databaseHtml(catalog, *database));
    // The table: its name as it is, else without an ending that asks for JSON or a download.
    const TableInfo* table = info.find(parts[1]);
    const rbs::cli::Format* format = nullptr;
    // Endings are tried on two-segment paths alone; in a row's path the table must be named
    // exactly. For "orders.json" the last 5 characters are cut and "orders" is looked up.
    if (table == nullptr && parts.size() == 2) {
        const std::string& name = parts[1];
        if (jsonEnding) {
            table = info.find(name.substr(0, name.size() - 5));
            json = table != nullptr;
        }
        for (const char* f : {"csv", "jsonl", "html", "xlsx"}) {
            const rbs::cli::Format& candidate = rbs::cli::findFormat(f);
            // Once a table is found, the remaining formats are skipped, so the first match wins
            // and a name found as JSON is never taken for a download.
            if (table != nullptr || !ends_with(name, candidate.extension)) continue;
            if (candidate.built != nullptr && !candidate.built()) continue;
            table =
                info.find(name.substr(0, name.size() - std::string(candidate.extension).size()));
            // The pointer is used later by the streaming provider, so findFormat must return a
            // reference to an object that lives on, not to a temporary.
            if (table != nullptr) format = &candidate;
        }
    }
    if (table == nullptr) return not_found(res, json, "no such table: " + parts[1]);
    if (format != nullptr) {
        // Runs before the download starts, while an exception can still become an ordinary error
        // answer.
        if (format->open != nullptr) format->open();
        return download(catalog, info, *table, *format, res);
    }
    if (parts.size() == 2) {
        // The query is parsed before the rows are opened, so a bad parameter is refused before any
        // reading. The view points into the catalog and is used within this call.
        TableView view{*database, &info, table, row_query(req, *table), {}};
        TableRows rows(catalog, info, *table);
        view.page = rows.page(view.query);
        return send(res, json, json ? tableJson(view) : tableHtml(view, rbs::cli::haveXlsx()));
    }
    std::string rowText = parts[2];
    if (parts.size() == 3 && jsonEnding) {
        json = true;
        rowText.resize(rowText.size() - 5);
    }
    const auto row = number_of(rowText);
    // Rows count from 1 in URLs. Zero is refused here because *row - 1 below would wrap to the
    // largest number.
    if (parts.size() > 3 || !row || *row == 0)
        return not_found(res, json, "no such row: " + parts[2]);
    TableRows rows(catalog, info, *table);
    const auto found = rows.at(*row - 1);
    if (!found) return not_found(res, json, "no such row: " + parts[2]);
    send(res, json, json ? rowJson(*table, *found) : rowHtml(*database, info, *table, *found));
}

}  // namespace

// The handlers stored in the server keep references to catalog and access, so both must live as
// long as the server does.
void installRoutes(GuardedServer& server, const Catalog& catalog, const Access& access) {
    const std::size_t mostHeaders = server.limits().headers;
    server.set_pre_routing_handler([&access, mostHeaders](const httplib::Request& req,
                                                          httplib::Response& res) {
        // Comes before every check, as the request has been read by now. Access::secure follows at
        // once, so that the refusals below get its treatment as well.
        GuardedServer::requestArrived();
        Access::secure(res);
        using Answer = httplib::Server::HandlerResponse;
        // The limit itself is allowed: with 64, a request with 64 headers passes and one with 65
        // gets 431.
        if (req.headers.size() > mostHeaders) {
            res.status = 431;
            res.set_content("too many headers\n", "text/plain; charset=utf-8");
            return Answer::Handled;
        }
        if (req.method != "GET" && req.method != "HEAD") {
            res.status = 405;
            res.set_header("Allow", "GET, HEAD");
            res.set_content("only GET and HEAD\n", "text/plain; charset=utf-8");
            return Answer::Handled;
        }
        // Any Transfer-Encoding is refused whatever its value, and so is any Content-Length other
        // than exactly "0".
        if (req.has_header("Transfer-Encoding") ||
            (req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0")) {
            res.status = 413;
            res.set_content("a request takes no body here\n", "text/plain; charset=utf-8");
            return Answer::Handled;
        }
        // Unhandled lets the library go on to the route below; Handled ends with the answer now in
        // res.
        return access.admit(req, res) ? Answer::Unhandled : Answer::Handled;
    });
    // One pattern takes every path, because serve() does its own splitting on the undecoded
    // target. The library answers HEAD through the same handler.
    server.Get(".*", [&catalog](const httplib::Request& req, httplib::Response& res) {
        try {
            serve(catalog, req, res);
        } catch (const BadRequest& e) {
            res.status = 400;
            send(res, false, htmlMessage("Bad request", e.why));
        }
    });
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr error) {
            // Stays as the answer when what was thrown is not a std::exception, as there is then
            // no text to show.
            std::string why = "internal error";
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                why = e.what();
            } catch (...) {
            }
            res.status = 500;
            send(res, false, htmlMessage("Error", why));
        });
}

}  // namespace rbs::serve

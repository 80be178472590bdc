// SPDX-License-Identifier: MIT
// sql_box.cpp - see sql_box.h.
#include "sql_box.h"

#if RBS_WITH_SQLITE

#include <sqlite3.h>

#include <chrono>
#include <cstring>

#include "common.h"
#include "extension.h"
#include "html_writer.h"
#include "names.h"
#include "pages.h"
#include "table_names.h"
#include "values.h"
#include "writers.h"

namespace rbs::serve {

namespace {

using Clock = std::chrono::steady_clock;

// Runs one SQL statement over the catalog's databases and writes the result as a page or as JSON.
// A non-empty statement goes from runSql to run, which opens a new in-memory connection, fills it
// through rbs_attach and only then installs the authorizer and the limits, because the set-up
// itself needs ATTACH. Values come back in a Result as pairs of type and text, and runSql uses the
// type to choose their form. Errors travel in the same Result and set the status to 400. Without
// SQLite, haveSql is false and runSql leaves the response untouched.
std::string html(std::string_view text) {
    std::string out;
    rbs::cli::appendHtmlText(out, text);
    return out;
}

// What a statement may do: read, and nothing else (see sql_box.h).
int authorize(void*, int action, const char* a, const char*, const char*, const char*) {
    switch (action) {
        case SQLITE_SELECT:
        case SQLITE_READ:
        case SQLITE_RECURSIVE: return SQLITE_OK;
        case SQLITE_FUNCTION:
            return a != nullptr && (sqlite3_stricmp(a, "load_extension") == 0 ||
                                    sqlite3_stricmp(a, "rbs_attach") == 0)
                       ? SQLITE_DENY
                       : SQLITE_OK;
        case SQLITE_PRAGMA:
            return a != nullptr && (sqlite3_stricmp(a, "table_info") == 0 ||
                                    sqlite3_stricmp(a, "table_xinfo") == 0 ||
                                    sqlite3_stricmp(a, "table_list") == 0)
                       ? SQLITE_OK
                       : SQLITE_DENY;
        // Denial is the default, so an action code not listed above stays refused until it is
        // added here.
        default: return SQLITE_DENY;
    }
}

// Lives on the stack of run, and the progress handler keeps a pointer to it, so it must last as
// long as statements run on the connection.
struct Deadline {
    Clock::time_point end;
};

// A non-zero return makes SQLite abandon the statement, and sqlite3_step then gives
// SQLITE_INTERRUPT, which run turns into the time message.
int past_deadline(void* deadline) {
    return Clock::now() > static_cast<Deadline*>(deadline)->end ? 1 : 0;
}

struct Result {
    std::vector<std::string> columns;
    std::vector<std::vector<std::pair<int, std::string>>> rows;  // SQLite type, text
    bool cut = false;
    std::string error;
};

// A result value as text: integers and reals as the exports write numbers, blobs in hex.
std::pair<int, std::string> value_of(sqlite3_stmt* statement, int c) {
    const int type = sqlite3_column_type(statement, c);
    std::string text;
    switch (type) {
        // A null leaves the text empty, just as an empty string does; the type in the pair tells
        // them apart.
        case SQLITE_NULL: break;
        case SQLITE_INTEGER: text = std::to_string(sqlite3_column_int64(statement, c)); break;
        case SQLITE_FLOAT: rbs::appendDouble(text, sqlite3_column_double(statement, c)); break;
        case SQLITE_BLOB: {
            static const char hex[] = "0123456789ABCDEF";
            const auto* bytes =
                static_cast<const unsigned char*>(sqlite3_column_blob(statement, c));
            // Two digits for each byte, high half first: 0x3F gives 3, then 15, written F. For an
            // empty blob the length is 0 and the pointer, which may be null, is not read.
            for (int i = 0, n = sqlite3_column_bytes(statement, c); i < n; ++i) {
                text += hex[bytes[i] >> 4];
                text += hex[bytes[i] & 15];
            }
            break;
        }
        default:
            text.assign(reinterpret_cast<const char*>(sqlite3_column_text(statement, c)),
                        static_cast<std::size_t>(sqlite3_column_bytes(statement, c)));
    }
    return {type, text};
}

Result run(const Catalog& catalog, const std::string& sql) {
    Result result;
    // Registered before the open, since SQLite runs automatic extensions as a connection opens.
    // The list is process-wide, and registering the same entry point again has no effect.
    sqlite3_auto_extension(reinterpret_cast<void (*)(void)>(&sqlite3_rbs_init));
    sqlite3* db = nullptr;
    // SQLite can hand back a connection even when the open fails, so that path closes it too.
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        result.error = "cannot open SQLite";
        sqlite3_close_v2(db);
        return result;
    }
    // Reads the connection's latest message, so call it before another SQLite call can replace
    // that and before closing. A later failure overwrites an earlier one.
    const auto fail = [&](const std::string& what) {
        result.error = what + ": " + sqlite3_errmsg(db);
    };
    // Each complete database: one into main, several each into a schema of its own.
    std::vector<const DatabaseInfo*> usable;
    for (const DatabaseInfo& d : catalog.databases())
        if (!d.dataFile.empty() && d.status != DatabaseInfo::Status::Failed) usable.push_back(&d);
    // SQLite already has schemas named main and temp; taking both names first keeps a database's
    // file name from claiming one.
    rbs::UniqueNames schemas;
    schemas.take("main");
    schemas.take("temp");
    for (const DatabaseInfo* d : usable) {
        std::string schema = "main";
        if (usable.size() > 1) {
            schema = schemas.take(rbs::databaseName(rbs::baseName(d->dataFile)));
            sqlite3_stmt* attach = nullptr;
            // The schema name is bound as a parameter, so quotes or spaces in it cannot change the
            // statement.
            sqlite3_prepare_v2(db, "ATTACH ':memory:' AS ?", -1, &attach, nullptr);
            sqlite3_bind_text(attach, 1, schema.c_str(), -1, SQLITE_TRANSIENT);
            const int rc = sqlite3_step(attach);
            sqlite3_finalize(attach);
            if (rc != SQLITE_DONE) fail("ATTACH " + schema);
        }
        const rbs::cli::DatabaseOptions& o = catalog.options();
        std::vector<std::string> arguments = {d->dataFile, "schema=" + schema,
                                              "encoding=" + o.encoding};
        if (!o.filter.empty()) arguments.push_back("filter=" + o.filter);
        if (o.type != 0) arguments.push_back("type=" + std::to_string(o.type));
        // One placeholder for each argument: the three fixed ones give rbs_attach(?, ?, ?), and a
        // filter and a type make five.
        std::string call = "SELECT rbs_attach(?";
        for (std::size_t i = 1; i < arguments.size(); ++i) call += ", ?";
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, (call + ")").c_str(), -1, &statement, nullptr);
        for (std::size_t i = 0; i < arguments.size(); ++i)
            sqlite3_bind_text(statement, static_cast<int>(i + 1), arguments[i].c_str(), -1,
                              SQLITE_TRANSIENT);
        const int rc = sqlite3_step(statement);
        sqlite3_finalize(statement);
        // A SELECT of a function returns a row, so SQLITE_ROW is success here; the value itself is
        // not used.
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) fail(d->path);
    }
    // One database that could not be attached ends the request, rather than letting the statement
    // run over an incomplete set.
    if (!result.error.empty()) {
        sqlite3_close_v2(db);
        return result;
    }
    // From here on, reading alone.
    sqlite3_set_authorizer(db, authorize, nullptr);
    // Lowered only now, because the loop above may attach schemas; those already attached stay.
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    // The time starts after the databases are attached, so the set-up does not use up the
    // statement's seconds.
    Deadline deadline{Clock::now() + std::chrono::seconds(kSqlSeconds)};
    sqlite3_progress_handler(db, 1000, past_deadline, &deadline);
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &statement, &tail) !=
        SQLITE_OK) {
        fail("refused");
    } else if (statement == nullptr) {
        result.error = "no statement";
    } else if (std::strspn(tail, " \t\r\n;") != std::strlen(tail)) {
        result.error = "one statement at a time";
    } else if (!sqlite3_stmt_readonly(statement)) {
        result.error = "refused: only statements that read";
    } else {
        const int n = sqlite3_column_count(statement);
        for (int c = 0; c < n; ++c) {
            const char* name = sqlite3_column_name(statement, c);
            result.columns.emplace_back(name ? name : "");
        }
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            // Tested when a further row has arrived, so exactly 1000 rows are not marked as cut
            // but a 1001st is. The break leaves rc at SQLITE_ROW, which the check after the loop
            // therefore does not treat as a failure.
            if (result.rows.size() == kSqlRows) {
                result.cut = true;
                break;
            }
            auto& row = result.rows.emplace_back();
            for (int c = 0; c < n; ++c) row.push_back(value_of(statement, c));
        }
        if (rc == SQLITE_INTERRUPT) {
            // Rows read before the stop stay in the result and are sent along with this error.
            result.error = "stopped after " + std::to_string(kSqlSeconds) + " seconds";
        } else if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            fail("failed");
        }
    }
    // Also reached when preparing failed; finalizing a null statement does nothing.
    sqlite3_finalize(statement);
    sqlite3_close_v2(db);
    return result;
}

}  // namespace

bool haveSql() { return true; }

void runSql(const Catalog& catalog, const std::string& sql, bool json, httplib::Response& res) {
    Result result;
    // With no statement the result stays empty, which gives the form alone, or JSON with empty
    // lists and a null error.
    if (!sql.empty()) result = run(catalog, sql);
    if (!result.error.empty()) res.status = 400;
    std::string out;
    if (json) {
        out = "{\"columns\": [";
        for (std::size_t c = 0; c < result.columns.size(); ++c) {
            if (c > 0) out += ", ";
            rbs::cli::appendJsonString(out, result.columns[c]);
        }
        out += "], \"rows\": [";
        for (std::size_t r = 0; r < result.rows.size(); ++r) {
            out += r ? ",\n  [" : "\n  [";
            for (std::size_t c = 0; c < result.rows[r].size(); ++c) {
                if (c > 0) out += ", ";
                const auto& [type, text] = result.rows[r][c];
                if (type == SQLITE_NULL) {
                    out += "null";
                } else if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
                    out += text;
                } else {
                    rbs::cli::appendJsonString(out, text);
                }
            }
            out += ']';
        }
        out += "], \"cut\": ";
        out += result.cut ? "true" : "false";
        out += ", \"error\": ";
        if (result.error.empty()) {
            out += "null";
        } else {
            rbs::cli::appendJsonString(out, result.error);
        }
        res.set_content(out + "}\n", "application/json; charset=utf-8");
        return;
    }
    out = htmlStart("SQL", {});
    out +=
        "<form method=\"get\" action=\"/sql\"><p><label for=\"q\">A statement that reads "
        "(SQLite; at most " +
        std::to_string(kSqlRows) + " rows, " + std::to_string(kSqlSeconds) +
        " seconds)</label></p><textarea id=\"q\" name=\"q\" "
        "rows=\"6\">" +
        html(sql) + "</textarea><p><button>Run</button></p></form>\n";
    if (!result.error.empty()) out += "<p class=\"reported\">" + html(result.error) + "</p>\n";
    // A statement that finds no rows still has columns, so its header and a count of zero are
    // shown.
    if (!result.columns.empty()) {
        out += "<div class=\"wrap\"><table><thead><tr>";
        for (const std::string& c : result.columns) out += "<th>" + html(c) + "</th>";
        out += "</tr></thead><tbody>\n";
        for (const auto& row : result.rows) {
            out += "<tr>";
            for (const auto& [type, text] : row) {
                const bool number = type == SQLITE_INTEGER || type == SQLITE_FLOAT;
                out += number                ? "<td class=\"r\">"
                       : type == SQLITE_NULL ? "<td class=\"null\">"
                                             : "<td>";
                out += html(text) + "</td>";
            }
            out += "</tr>\n";
        }
        out += "</tbody></table></div>\n<p>" + rbs::cli::counted(result.rows.size(), "row") +
               (result.cut ? " (the first " + std::to_string(kSqlRows) + ")" : "") + ".</p>\n";
    }
    res.set_content(out + htmlEnd(), "text/html; charset=utf-8");
}

}  // namespace rbs::serve

#else

namespace rbs::serve {

bool haveSql() { return false; }
void runSql(const Catalog&, const std::string&, bool, httplib::Response&) {}

}  // namespace rbs::serve

#endif

// SPDX-License-Identifier: MIT
// cmd_query.cpp - rbs query: SQL over databases where they lie, through SQLite and the
// module rbs (sqlite/), written by the export's writers.
//
// An in-memory SQLite connection gets the module (registered for every connection with
// sqlite3_auto_extension) and every user table of each database through rbs_attach: one
// database into the schema main, several each into a schema of its own, named NAME=DB or
// after the database (SAMPLE for examples/SAMPLE2.RBF; repeated names get _2, _3...). The
// SQL (the last argument, the file --input names, or standard input for "-") is run one
// statement after another; the rows of the one statement that returns rows are written as
// the table "query", by the writer `rbs export` uses for the format. A result column taken
// straight from a table's column is written as an export writes that column (money as a
// number, dates and times as strings); every other value as SQLite gives it: integers, reals
// (in the shortest text that reads back to them, which for a table's real is its export's),
// text.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>

#include "archive.h"
#include "commands.h"
#include "formats.h"
#include "names.h"
#include "options.h"
#include "output.h"
#include "sql.h"
#include "tables.h"
#include "values.h"
#include "writers.h"

#if RBS_WITH_SQLITE
#include <sqlite3.h>

#include "extension.h"
#endif

namespace rbs::cli {

namespace {

struct QueryOptions {
    CLI::App* command = nullptr;
    std::vector<std::string> arguments;  // DB... [SQL]
    DatabaseOptions db;                  // how to read every database (its db unused)
    std::string input;
    std::string format = "csv";
    FormatSettings settings;
    std::string output;
    bool force = false;
    ValueOptions values;
    std::string dates = "iso";
    ArchiveOptions archive;  // folders and trees of databases (-j does not apply)
    bool verbose = false;    // which schema is which database, on stderr
};

#if RBS_WITH_SQLITE

// The rendered form of a result cell, straight from the statement's current row.
class ResultCells final : public Cells {
public:
    ResultCells(const rbs::Codepage& codepage, const ValueOptions& options,
                Diagnostics& diagnostics, rbs::DamageLog& damage, NonFinite nonFinite)
        : Cells(codepage, options, diagnostics, damage, nonFinite, Own{}) {}
    void use(sqlite3_stmt* statement) { statement_ = statement; }

    std::size_t room(const rbs::Record& record) override {
        std::size_t total = 0;
        for (std::size_t c = 0; c < record.values.size(); ++c) total += valueRoom(record, c);
        return total;
    }

protected:
    rbs::Put putOwn(const rbs::Record& record, std::size_t column, char* at) override {
        const int c = static_cast<int>(column);
        const rbs::Kind kind = record.values[column].kind;
        switch (sqlite3_column_type(statement_, c)) {
            case SQLITE_NULL: return {at, CellKind::Null};
            case SQLITE_INTEGER:
                return {std::to_chars(at, at + kInt64Room, sqlite3_column_int64(statement_, c)).ptr,
                        CellKind::Number};
            case SQLITE_FLOAT: {
                const double d = sqlite3_column_double(statement_, c);
                if (std::isfinite(d)) return {rbs::putDouble(at, d), CellKind::Number};
                if (nonFinite() == NonFinite::Null) return {at, CellKind::Null};
                const std::string_view text = std::isnan(d) ? "nan" : d < 0 ? "-inf" : "inf";
                std::memcpy(at, text.data(), text.size());
                return {at + text.size(), CellKind::Number};
            }
            case SQLITE_BLOB: {
                static const char hex[] = "0123456789ABCDEF";
                const auto* bytes =
                    static_cast<const unsigned char*>(sqlite3_column_blob(statement_, c));
                for (int i = 0, n = sqlite3_column_bytes(statement_, c); i < n; ++i) {
                    *at++ = hex[bytes[i] >> 4];
                    *at++ = hex[bytes[i] & 15];
                }
                return {at, CellKind::String};
            }
            default: {
                const auto* text = sqlite3_column_text(statement_, c);
                const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement_, c));
                std::memcpy(at, text, size);
                return {at + size, kind == rbs::Kind::Money ? CellKind::Number : CellKind::String};
            }
        }
    }

    static constexpr std::size_t kInt64Room = 20;  // "-9223372036854775808"

    std::size_t valueRoom(const rbs::Record&, std::size_t column) override {
        const int c = static_cast<int>(column);
        switch (sqlite3_column_type(statement_, c)) {
            case SQLITE_NULL: return 0;
            case SQLITE_INTEGER: return kInt64Room;
            case SQLITE_FLOAT: return rbs::kRealRoom;
            case SQLITE_BLOB:
                return 2 * static_cast<std::size_t>(sqlite3_column_bytes(statement_, c));
            default:
                // The text itself, made by sqlite3_column_text before its size is asked.
                sqlite3_column_text(statement_, c);
                return static_cast<std::size_t>(sqlite3_column_bytes(statement_, c));
        }
    }

private:
    sqlite3_stmt* statement_ = nullptr;
};

// The filter library --filter names, for the module of every connection the command opens:
// the command's SQL names none (extension.h).
std::string g_filter;

int register_module(sqlite3* db, char** error, const sqlite3_api_routines* api) {
    const RbsSqliteSettings settings{g_filter.c_str(), 0};
    return rbs_sqlite_init(db, error, api, &settings);
}

class Connection {
public:
    explicit Connection(const std::string& filter) {
        g_filter = filter;
        // The module for this connection and any the statements open (ATTACH).
        sqlite3_auto_extension(reinterpret_cast<void (*)(void)>(&register_module));
        // One thread uses the connection: no mutex taken on every sqlite3_column_* call.
        if (sqlite3_open_v2(":memory:", &db_,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK)
            fail("cannot open SQLite");
        // A signal (Ctrl-C, SIGTERM) only sets a flag: SQLite asks for it every thousand of
        // its instructions and ends the running statement with SQLITE_INTERRUPT.
        sqlite3_progress_handler(
            db_, 1000, [](void*) { return interrupted() ? 1 : 0; }, nullptr);
    }
    ~Connection() { sqlite3_close_v2(db_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* get() const { return db_; }

    [[noreturn]] void fail(const std::string& what, Exit code = kExitUsage) const {
        checkInterrupted();
        throw Failure(code, what + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory"));
    }

    // Runs one statement without results, its parameters bound as texts.
    void run(const std::string& sql, const std::vector<std::string>& parameters = {}) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) fail(sql);
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            sqlite3_bind_text(statement, static_cast<int>(i + 1), parameters[i].c_str(), -1,
                              SQLITE_TRANSIENT);
        }
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        }
        sqlite3_finalize(statement);
        if (rc != SQLITE_DONE) fail(sql.substr(0, sql.find('(')));
    }

    // The integer that a statement of one value returns.
    int64_t number(const std::string& sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) fail(sql);
        const bool row = sqlite3_step(statement) == SQLITE_ROW;
        const int64_t value = row ? sqlite3_column_int64(statement, 0) : 0;
        sqlite3_finalize(statement);
        if (!row) fail(sql);
        return value;
    }

private:
    sqlite3* db_ = nullptr;
};

// The database's name for its schema: its data file's name before the digit (names.h).
std::string schema_name(const std::string& dataPath) {
    const std::string base = rbs::baseName(dataPath);
    return base.substr(0, rbs::siblingDigitAt(base));
}

// Where each database goes: one into main, several into schemas of their own.
struct Source {
    std::string argument;  // as given: [NAME=]DB
    std::string schema;
    DatabaseOptions db;
    std::string path;  // its data file
};

// The databases to attach. A schema name the user gave is used as given: each once (SQLite
// compares them ignoring ASCII case), `main` the connection's own, `temp` never (SQLite's
// schema of temporary tables); the names made after the databases go around them. A
// database found in a folder given that cannot be read is named on stderr and left out, and
// the others are read; one named on the command line (`named`) stops the query.
std::vector<Source> sources(const QueryOptions& o, const std::vector<std::string>& dbs,
                            const std::vector<std::string>& named) {
    std::vector<Source> wanted;
    UniqueNames schemas;
    schemas.take("main");
    schemas.take("temp");
    std::set<std::string> given;  // upper case
    for (const std::string& argument : dbs) {
        Source s;
        s.argument = argument;
        s.db.db = argument;
        const auto equals = argument.find('=');
        if (equals != std::string::npos && equals > 0 && argument.find('/') > equals) {
            s.schema = argument.substr(0, equals);
            s.db.db = argument.substr(equals + 1);
            const std::string folded = rbs::upperAscii(s.schema);
            if (folded == "TEMP")
                throw Failure(kExitUsage, argument +
                                              ": temp is SQLite's schema of temporary "
                                              "tables: give the database another name");
            if (!given.insert(folded).second)
                throw Failure(kExitUsage,
                              argument + ": the schema " + s.schema + " is named twice");
            if (folded != "MAIN") schemas.take(s.schema);
        }
        wanted.push_back(std::move(s));
    }
    std::vector<Source> out;
    for (Source& s : wanted) {
        s.db.type = o.db.type;
        s.db.encoding = o.db.encoding;
        s.db.filter = o.db.filter;
        // The toolkit's own errors (no such file, not a database) with their exit codes.
        std::unique_ptr<rbs::Reader> reader;
        try {
            reader = openReader(s.db);
        } catch (const rbs::Error& e) {
            if (std::find(named.begin(), named.end(), s.argument) != named.end()) throw;
            std::fprintf(stderr, "rbs: %s: failed: %s\n", s.db.db.c_str(), e.detail().c_str());
            continue;
        }
        s.path = reader->connection().dataPath();
        if (s.schema.empty())
            s.schema = wanted.size() > 1 ? schemas.take(schema_name(s.path)) : "main";
        else if (rbs::upperAscii(s.schema) == "MAIN")
            s.schema = "main";
        out.push_back(std::move(s));
    }
    return out;
}

std::string read_sql(const QueryOptions& o, std::vector<std::string>& dbs) {
    std::string path = o.input;
    if (path.empty()) {
        if (dbs.size() < 2)
            throw Failure(kExitUsage, "query takes DB... and the SQL (or --input FILE)");
        std::string sql = dbs.back();
        dbs.pop_back();
        if (sql != "-") return sql;
        path = "-";
    }
    if (path == "-") {
        return std::string(std::istreambuf_iterator<char>(std::cin),
                           std::istreambuf_iterator<char>());
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failure(kExitUsage, path + ": cannot read the SQL file");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The values of a result row as the writers look at them: the kind of each cell, and for
// a column taken from a table's column, that column's kind.
struct Result {
    rbs::Section section;
    TableOut table;
    std::vector<rbs::ColumnType> origin;
    std::vector<rbs::Value> values;
};

rbs::ColumnType origin_type(Connection& connection, sqlite3_stmt* statement, int c) {
    const char* schema = sqlite3_column_database_name(statement, c);
    const char* table = sqlite3_column_table_name(statement, c);
    const char* column = sqlite3_column_origin_name(statement, c);
    if (schema == nullptr || table == nullptr || column == nullptr) return rbs::ColumnType::Unknown;
    sqlite3_stmt* ask = nullptr;
    if (sqlite3_prepare_v2(connection.get(), "SELECT rbs_column_type(?, ?, ?)", -1, &ask,
                           nullptr) != SQLITE_OK)
        connection.fail("rbs_column_type");
    sqlite3_bind_text(ask, 1, schema, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ask, 2, table, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ask, 3, column, -1, SQLITE_TRANSIENT);
    rbs::ColumnType type = rbs::ColumnType::Unknown;
    if (sqlite3_step(ask) == SQLITE_ROW && sqlite3_column_type(ask, 0) == SQLITE_TEXT) {
        const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(ask, 0));
        for (auto t : {rbs::ColumnType::Integer, rbs::ColumnType::Real, rbs::ColumnType::Double,
                       rbs::ColumnType::Date, rbs::ColumnType::Time, rbs::ColumnType::Money,
                       rbs::ColumnType::Text}) {
            if (name == rbs::columnTypeName(t)) type = t;
        }
    }
    sqlite3_finalize(ask);
    return type;
}

// The kind a cell of the current row is written as.
rbs::Kind cell_kind(sqlite3_stmt* statement, int c, rbs::ColumnType origin) {
    switch (sqlite3_column_type(statement, c)) {
        case SQLITE_NULL: return rbs::Kind::Null;
        case SQLITE_INTEGER: return rbs::Kind::Integer;
        case SQLITE_FLOAT: return rbs::Kind::Double;
        case SQLITE_TEXT:
            switch (origin) {
                case rbs::ColumnType::Money: return rbs::Kind::Money;
                case rbs::ColumnType::Date: return rbs::Kind::Date;
                case rbs::ColumnType::Time: return rbs::Kind::Time;
                default: return rbs::Kind::Text;
            }
        default: return rbs::Kind::Text;
    }
}

// A result column's type for the SQL writer's CREATE TABLE: its table column's, else what
// its first value is.
rbs::ColumnType declared_type(sqlite3_stmt* statement, int c, rbs::ColumnType origin, bool row) {
    if (origin != rbs::ColumnType::Unknown) return origin;
    switch (row ? sqlite3_column_type(statement, c) : SQLITE_NULL) {
        case SQLITE_INTEGER: return rbs::ColumnType::Integer;
        case SQLITE_FLOAT: return rbs::ColumnType::Double;
        default: return rbs::ColumnType::Text;
    }
}

// The options every database is attached with: the command's value options as the module
// takes them, and the format's form of a real that is not finite.
std::vector<std::string> attachOptions(const QueryOptions& o, const Format& format) {
    std::vector<std::string> options;
    if (o.db.type != 0) options.push_back("type=" + std::to_string(o.db.type));
    options.push_back("encoding=" + o.db.encoding);
    switch (o.values.dates) {
        case ValueOptions::Dates::Iso: break;
        case ValueOptions::Dates::Raw: options.push_back("dates=raw"); break;
        case ValueOptions::Dates::Pattern:
            options.push_back("date_format=" + o.values.datePattern);
            break;
    }
    options.push_back("currency_digits=" + std::to_string(o.values.currencyDigits));
    // The export's other value options, and its form of a real that is not finite.
    if (!o.values.timePattern.empty()) options.push_back("time_format=" + o.values.timePattern);
    if (o.values.dropNul) options.push_back("drop_nul=yes");
    if (format.nonFinite == NonFinite::Text) options.push_back("non_finite=text");
    return options;
}

// Attaches each database through rbs_attach under its schema.
void attachDatabases(Connection& connection, const QueryOptions& o,
                     const std::vector<Source>& sources, const std::vector<std::string>& options) {
    for (const Source& s : sources) {
        if (o.verbose)
            std::fprintf(stderr, "rbs: schema %s: %s\n", s.schema.c_str(), s.path.c_str());
        // The name bound, not quoted: ATTACH takes it as a value, quotes and all.
        if (s.schema != "main") connection.run("ATTACH ':memory:' AS ?", {s.schema});
        std::vector<std::string> parameters{s.db.db, "schema=" + s.schema};
        parameters.insert(parameters.end(), options.begin(), options.end());
        std::string call = "SELECT rbs_attach(?";
        for (std::size_t i = 1; i < parameters.size(); ++i) call += ", ?";
        connection.run(call + ")", parameters);
    }
}

// Writes the rows of a statement that returns them as one table, "query"; rc is the result of
// its first step. Returns the result of its last.
int writeResult(Connection& connection, sqlite3_stmt* statement, int rc, ResultCells& cells,
                Writer& writer) {
    const int columns = sqlite3_column_count(statement);
    Result result;
    cells.use(statement);
    UniqueNames names;
    for (int c = 0; c < columns; ++c) {
        const rbs::ColumnType origin = origin_type(connection, statement, c);
        result.origin.push_back(origin);
        rbs::Column column;
        const char* name = sqlite3_column_name(statement, c);
        column.name = name ? name : "";
        column.type = declared_type(statement, c, origin, rc == SQLITE_ROW);
        column.alignRight = column.type != rbs::ColumnType::Text;
        result.section.columns.push_back(column);
        result.table.columns.push_back(names.take(column.name));
    }
    result.section.name = "query";
    result.table.name = "query";
    result.table.section = &result.section;
    result.values.resize(static_cast<std::size_t>(columns));
    writer.begin(result.table);
    rbs::Record record;
    record.section = &result.section;
    for (; rc == SQLITE_ROW; rc = sqlite3_step(statement), ++record.row) {
        for (int c = 0; c < columns; ++c)
            result.values[static_cast<std::size_t>(c)].kind =
                cell_kind(statement, c, result.origin[static_cast<std::size_t>(c)]);
        record.values = result.values;
        writer.row(record);
        if ((record.row & 1023) == 0) checkInterrupted();
    }
    writer.end();
    return rc;
}

// Runs the statements of sql in turn; the one that may return rows is written.
void runStatements(Connection& connection, const std::string& sql, ResultCells& cells,
                   Writer& writer) {
    bool wrote = false;
    const char* next = sql.c_str();
    while (*next != '\0') {
        sqlite3_stmt* statement = nullptr;
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(connection.get(), next, -1, &statement, &tail) != SQLITE_OK)
            connection.fail("SQL");
        next = tail;
        if (statement == nullptr) continue;  // blanks or a comment
        const int columns = sqlite3_column_count(statement);
        if (columns > 0 && wrote) {
            sqlite3_finalize(statement);
            throw Failure(kExitUsage, "SQL: only one statement may return rows");
        }
        int rc = sqlite3_step(statement);
        if (columns > 0) {
            wrote = true;
            rc = writeResult(connection, statement, rc, cells, writer);
        } else {
            while (rc == SQLITE_ROW) rc = sqlite3_step(statement);
        }
        sqlite3_finalize(statement);
        if (rc != SQLITE_DONE) connection.fail("SQL");
    }
}

void run(QueryOptions& o) {
    settleValueOptions(o.values, o.dates);
    const bool toStdout = o.output.empty() || o.output == "-";
    const Format& format = findFormat(o.format);
    settleFormatOptions(*o.command, format, !toStdout, o.settings);
    if (format.output == Format::Output::OwnFile) {
        // Its writer takes a table's own values, which a result does not have.
        throw Failure(kExitUsage,
                      "--format " + o.format +
                          " is a format of rbs export, not of query (for "
                          "a SQLite file, the SQL can ATTACH one and CREATE TABLE ... AS SELECT)");
    }
    std::vector<std::string> dbs = o.arguments;
    const std::string sql = read_sql(o, dbs);
    if (dbs.empty()) throw Failure(kExitUsage, "query takes at least one database");
    const std::vector<std::string> given = dbs;
    dbs = expandDatabases(dbs, o.archive);

    Connection connection(o.db.filter);
    attachDatabases(connection, o, sources(o, dbs, given), attachOptions(o, format));

    const rbs::Codepage codepage(o.db.encoding);
    Diagnostics diagnostics(codepage);
    // Values of the result that no output can represent (a date outside the years 1 to
    // 9999, a bad money value) are damage, as in an export; what the module's cursors met
    // reading the tables they report themselves, and rbs_damaged() counts.
    rbs::DamageLog damage;
    ResultCells cells(codepage, o.values, diagnostics, damage, format.nonFinite);
    OutputSet outputs(o.force);
    if (!toStdout) outputs.reserve(o.output);
    // The result is one table, written as an export writes a table to a file of its own (a
    // json array, not the document of several tables), wherever it goes.
    const std::unique_ptr<Writer> writer = format.make(
        WriterSetup{cells, diagnostics, dbs.front(), o.settings, false, std::string(), o.output});
    Sink& sink = toStdout ? standardOutput() : outputs.open(o.output);
    writer->use(sink);
    runStatements(connection, sql, cells, *writer);
    writer->finish();
    if (toStdout)
        sink.flush();
    else
        outputs.close(sink);
    outputs.commit();
    diagnostics.summary();
    // The tables whose reading met damage: the module's cursors named it as they closed.
    // Over several databases the damage is no one database's: each line above names its own.
    const std::string where = dbs.size() == 1 ? dbs.front() : "query";
    const int64_t met = connection.number("SELECT rbs_damaged()");
    if (met > 0 && damage.empty()) {
        throw Failure(kExitDamaged, where + ": damage in " +
                                        counted(static_cast<uint64_t>(met), "table") +
                                        "; all that is in the files was read");
    }
    endOnDamage(damage, codepage, where, false);
}

#endif

}  // namespace

void addQueryCommand(CLI::App& app) {
#if RBS_WITH_SQLITE
    auto [command, options] =
        addCommand(app, "query",
                   "run SQL over the databases' tables (through SQLite) and write the result", run);
    options->command = command;
    command
        ->add_option("DB... SQL", options->arguments,
                     "the databases (as for the other commands, a folder of them, or NAME=DB "
                     "for the schema NAME), then the SQL (\"-\": standard input)")
        ->required();
    command->add_option("-i,--input", options->input,
                        "read the SQL from this file (\"-\": standard input)");
    addFormatOptions(*command, options->format, options->settings);
    command->get_option("--format")->required(false)->default_str("csv");
    command->add_option("-o,--output", options->output,
                        "the output file (default: standard output)");
    command->add_flag("--force", options->force, "replace an output that exists");
    addTypeOption(*command, options->db);
    addEncodingOption(*command, options->db);
    addFilterOption(*command, options->db);
    addValueOptions(*command, options->values, options->dates);
    addArchiveOptions(*command, options->archive, false);
    command->add_flag("-v,--verbose", options->verbose,
                      "say which schema is which database (on stderr)");
#else
    (void)app;  // a build without SQLite has no query command, and its help lists none
#endif
}

}  // namespace rbs::cli

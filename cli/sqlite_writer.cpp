// SPDX-License-Identifier: MIT
// sqlite_writer.cpp - see sqlite_writer.h.
#include "sqlite_writer.h"

#include <algorithm>
#include <vector>

#include "common.h"
#include "sqlite_value.h"

#if RBS_WITH_SQLITE
#include <sqlite3.h>
#endif

namespace rbs::cli {

#if RBS_WITH_SQLITE

namespace {

// Rows go in through one prepared INSERT of many rows: a statement's own cost (starting,
// opening its cursor, ending) is paid once for all of them. The cells of those rows are
// rendered into one buffer first and bound from there without a copy.
constexpr std::size_t kRowsPerInsert = 64;

class SqliteWriter final : public Writer {
public:
    SqliteWriter(Cells& cells, const std::string& path, const std::string& target)
        : cells_(cells), target_(target) {
        // One thread uses the connection: no locks around every call.
        if (sqlite3_open_v2(path.c_str(), &db_,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK)
            fail("cannot create the database");
        // Rows are appended in rowid order, which needs few pages at hand; a small cache keeps
        // the command's memory flat however many rows it writes.
        exec(
            "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA locking_mode=EXCLUSIVE; "
            "PRAGMA cache_size=-512;");
    }

    ~SqliteWriter() override {
        sqlite3_finalize(insertOne_);
        sqlite3_finalize(insertMany_);
        sqlite3_close(db_);
    }

    void begin(const TableOut& table) override {
        columns_ = table.section->columns.size();
        exec(createTable(table.name, table.columns, *table.section, cells_.options(),
                         Dialect::Sqlite));
        const auto variables =
            static_cast<std::size_t>(sqlite3_limit(db_, SQLITE_LIMIT_VARIABLE_NUMBER, -1));
        batch_ =
            columns_ == 0 ? 1 : std::clamp<std::size_t>(variables / columns_, 1, kRowsPerInsert);
        insertOne_ = prepare(table.name, 1);
        insertMany_ = prepare(table.name, batch_);
        pending_.clear();
        text_.clear();
        rows_ = 0;
        exec("BEGIN");
    }

    void row(const rbs::Record& record) override {
        for (std::size_t c = 0; c < columns_; ++c) pending_.push_back(pend(record, c));
        if (++rows_ == batch_) insertBatch();
    }

    void end() override {
        // The rows that did not fill a batch, one at a time.
        for (std::size_t r = 0; r < rows_; ++r) insert(insertOne_, r * columns_);
        sqlite3_finalize(insertOne_);
        sqlite3_finalize(insertMany_);
        insertOne_ = insertMany_ = nullptr;
        exec("COMMIT");
    }

    bool needsColumns() const override { return true; }

    void finish() override {
        if (sqlite3_close(db_) != SQLITE_OK) fail("cannot close the database");
        db_ = nullptr;
    }

private:
    // A rendered cell waiting for its INSERT (its text in text_ until the row's statement
    // has run).
    using Pending = rbs::SqliteValue;
    Pending pend(const rbs::Record& record, std::size_t column) {
        return rbs::sqliteValue(cells_, record, column, text_);
    }

    sqlite3_stmt* prepare(const std::string& table, std::size_t rows) {
        std::string sql = "INSERT INTO ";
        appendIdentifier(sql, table, Dialect::Sqlite);
        sql += " VALUES ";
        for (std::size_t r = 0; r < rows; ++r) {
            sql += r == 0 ? "(" : ", (";
            for (std::size_t c = 0; c < columns_; ++c) sql += c == 0 ? "?" : ", ?";
            sql += ")";
        }
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            fail("cannot prepare the insert");
        return statement;
    }

    void insertBatch() {
        insert(insertMany_, 0);
        pending_.clear();
        text_.clear();
        rows_ = 0;
    }

    // Binds as many pending cells as the statement has slots, from cell first on, in order,
    // and runs it.
    void insert(sqlite3_stmt* statement, std::size_t first) {
        const int slots = sqlite3_bind_parameter_count(statement);
        for (int slot = 1; slot <= slots; ++slot) {
            const Pending& cell = pending_[first + static_cast<std::size_t>(slot - 1)];
            int rc;
            switch (cell.how) {
                case Pending::Null: rc = sqlite3_bind_null(statement, slot); break;
                case Pending::Integer:
                    rc = sqlite3_bind_int64(statement, slot, cell.integer);
                    break;
                case Pending::Real: rc = sqlite3_bind_double(statement, slot, cell.real); break;
                case Pending::Text:
                    rc = sqlite3_bind_text(statement, slot, text_.data() + cell.offset,
                                           static_cast<int>(cell.size), SQLITE_STATIC);
                    break;
            }
            if (rc != SQLITE_OK) fail("cannot bind a value");
        }
        if (sqlite3_step(statement) != SQLITE_DONE) fail("cannot insert a row");
        sqlite3_reset(statement);
    }

    void exec(const std::string& sql) {
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            fail("cannot run " + sql.substr(0, sql.find_first_of(" \n")));
    }

    [[noreturn]] void fail(const std::string& what) {
        throw Failure(kExitOutputFailed,
                      target_ + ": " + what + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory"));
    }

    Cells& cells_;
    std::string target_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insertOne_ = nullptr;
    sqlite3_stmt* insertMany_ = nullptr;
    std::size_t columns_ = 0;
    std::size_t batch_ = 1;  // rows per insertMany_
    std::size_t rows_ = 0;   // rows pending
    std::vector<Pending> pending_;
    std::string text_;
};

}  // namespace

bool haveSqlite() { return true; }

std::unique_ptr<Writer> makeSqliteWriter(Cells& cells, const std::string& path,
                                         const std::string& target) {
    return std::make_unique<SqliteWriter>(cells, path, target);
}

#else

bool haveSqlite() { return false; }

std::unique_ptr<Writer> makeSqliteWriter(Cells&, const std::string&, const std::string& target) {
    throw Failure(kExitUsage, target + ": this rbs was built without SQLite");
}

#endif

}  // namespace rbs::cli

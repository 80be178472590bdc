// sqlite_writer.cpp - see sqlite_writer.h.
#include "sqlite_writer.h"

#include "common.h"

#if RBS_WITH_SQLITE
#include <sqlite3.h>
#endif

namespace rbscli {

#if RBS_WITH_SQLITE

namespace {

class SqliteWriter final : public Writer {
public:
    SqliteWriter(Cells& cells, const std::string& path, const std::string& target)
        : cells_(cells), target_(target) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK)
            fail("cannot create the database");
        exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
    }

    ~SqliteWriter() override {
        sqlite3_finalize(insert_);
        sqlite3_close(db_);
    }

    void begin(const TableOut& table) override {
        columns_ = table.section->columns.size();
        exec(createTable(table.name, table.columns, *table.section, cells_.options(),
                         Dialect::Sqlite));
        std::string sql = "INSERT INTO ";
        appendIdentifier(sql, table.name, Dialect::Sqlite);
        sql += " VALUES (";
        for (std::size_t c = 0; c < columns_; ++c) sql += c == 0 ? "?" : ", ?";
        sql += ")";
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &insert_, nullptr) != SQLITE_OK)
            fail("cannot prepare the insert");
        exec("BEGIN");
    }

    void row(const rbs::Record& record) override {
        for (std::size_t c = 0; c < columns_; ++c) {
            const int slot = static_cast<int>(c + 1);
            cell_.clear();
            const CellKind kind = cells_.render(record, c, cell_);
            const rbs::Value& v = record.values[c];
            int rc;
            if (kind == CellKind::Null) rc = sqlite3_bind_null(insert_, slot);
            else if (kind == CellKind::Number && (v.kind == rbs::Kind::Integer || v.kind == rbs::Kind::Date))
                rc = sqlite3_bind_int64(insert_, slot, v.integer);
            else if (kind == CellKind::Number && v.kind == rbs::Kind::Real)
                rc = sqlite3_bind_double(insert_, slot, static_cast<double>(v.real));
            else if (kind == CellKind::Number && v.kind == rbs::Kind::Double)
                rc = sqlite3_bind_double(insert_, slot, v.real8);
            else
                rc = sqlite3_bind_text(insert_, slot, cell_.data(), static_cast<int>(cell_.size()),
                                       SQLITE_TRANSIENT);
            if (rc != SQLITE_OK) fail("cannot bind a value");
        }
        if (sqlite3_step(insert_) != SQLITE_DONE) fail("cannot insert a row");
        sqlite3_reset(insert_);
    }

    void end() override {
        sqlite3_finalize(insert_);
        insert_ = nullptr;
        exec("COMMIT");
    }

    bool needsColumns() const override { return true; }

    void finish() override {
        if (sqlite3_close(db_) != SQLITE_OK) fail("cannot close the database");
        db_ = nullptr;
    }

private:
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
    sqlite3_stmt* insert_ = nullptr;
    std::size_t columns_ = 0;
    std::string cell_;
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

}  // namespace rbscli

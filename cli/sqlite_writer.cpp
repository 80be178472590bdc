// SPDX-License-Identifier: MIT
// sqlite_writer.cpp - see sqlite_writer.h.
#include "sqlite_writer.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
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
// The inserting thread is handed the rows of this many INSERTs at once, or of fewer once
// their text holds kHandOffText bytes: a hand-off wakes a thread, which costs about what
// SQLite takes for a few rows, and its bytes move from one core's cache to the other's.
constexpr std::size_t kInsertsPerHandOff = 16;
constexpr std::size_t kHandOffText = 256 * 1024;

// A cell as it waits for its INSERT: rbs::SqliteValue in 16 bytes, as every byte of a batch
// is written on one core and read on another.
struct Bound {
    union {
        int64_t integer;     // Integer
        double real;         // Real
        std::size_t offset;  // Text: where it lies in the batch's text
    };
    uint32_t size;  // Text
    rbs::SqliteValue::How how;
};

Bound bound(const rbs::SqliteValue& value) {
    Bound cell;
    cell.how = value.how;
    cell.size = static_cast<uint32_t>(value.size);
    switch (value.how) {
        case rbs::SqliteValue::Null: cell.integer = 0; break;
        case rbs::SqliteValue::Integer: cell.integer = value.integer; break;
        case rbs::SqliteValue::Real: cell.real = value.real; break;
        case rbs::SqliteValue::Text: cell.offset = value.offset; break;
    }
    return cell;
}

// The rows of a hand-off, rendered: their cells, and the text the cells point into. Each on
// cache lines of its own: the export's thread writes the one it fills at every value, and
// the inserting thread would otherwise wait on those lines to read the other.
struct alignas(64) Batch {
    std::vector<Bound> cells;
    std::string text;
    std::size_t inserts = 0;  // of many rows each, when handed off
};

// The records are read and rendered on the export's thread while SQLite inserts the batch
// before on a thread of its own: the two take about as long, and together half the time of
// one after the other. The connection is used by one thread at a time: the inserting thread
// between a hand-off and its end, the export's thread (CREATE, the last rows, COMMIT) only
// when no batch is in flight.
class SqliteWriter final : public Writer {
public:
    SqliteWriter(Cells& cells, const std::string& path, const std::string& target)
        : cells_(cells), target_(target) {
        // One thread at a time uses the connection: no locks around every call.
        if (sqlite3_open_v2(path.c_str(), &db_,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK)
            fail("cannot create the database");
        // Rows are appended in rowid order, which needs few pages at hand; a small cache keeps
        // the command's memory flat however many rows it writes.
        exec(
            "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA locking_mode=EXCLUSIVE; "
            "PRAGMA cache_size=-512;");
        inserter_ = std::thread([this] { insertHandedOff(); });
    }

    ~SqliteWriter() override {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        handedOff_.notify_one();
        inserter_.join();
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
        clear(filling());
        rows_ = 0;
        exec("BEGIN");
    }

    void row(const rbs::Record& record) override {
        Batch& batch = filling();
        for (std::size_t c = 0; c < columns_; ++c)
            batch.cells.push_back(bound(rbs::sqliteValue(cells_, record, c, batch.text)));
        if (++rows_ % batch_ == 0 &&
            (rows_ == batch_ * kInsertsPerHandOff || batch.text.size() >= kHandOffText))
            handOff();
    }

    void end() override {
        drain();
        // The rows that did not fill a hand-off: as many INSERTs of many as they fill, the rest
        // one at a time.
        std::size_t r = 0;
        const Batch& last = filling();
        for (; r + batch_ <= rows_; r += batch_)
            insert(insertMany_, &last.cells[r * columns_], last.text.data());
        for (; r < rows_; ++r) insert(insertOne_, &last.cells[r * columns_], last.text.data());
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
    Batch& filling() { return batches_[filling_]; }

    static void clear(Batch& batch) {
        batch.cells.clear();
        batch.text.clear();
    }

    // Gives the full batch to the inserting thread once it is done with the one before, and
    // goes on filling the other.
    void handOff() {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return !inFlight_; });
        if (failure_) std::rethrow_exception(failure_);
        filling().inserts = rows_ / batch_;
        inFlight_ = true;
        filling_ ^= 1;
        lock.unlock();
        handedOff_.notify_one();
        clear(filling());
        rows_ = 0;
    }

    // Waits for the batch in flight, if any; throws what its INSERT threw.
    void drain() {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return !inFlight_; });
        if (failure_) std::rethrow_exception(failure_);
    }

    // The inserting thread: each batch handed off, until the writer goes.
    void insertHandedOff() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            handedOff_.wait(lock, [this] { return inFlight_ || stop_; });
            if (!inFlight_) return;
            // What the inserts need, taken while the export's thread waits or fills the other
            // batch: nothing it writes is read after the unlock.
            const Batch& batch = batches_[filling_ ^ 1];
            const Bound* cells = batch.cells.data();
            const char* text = batch.text.data();
            const std::size_t inserts = batch.inserts;
            const std::size_t step = batch_ * columns_;
            sqlite3_stmt* statement = insertMany_;
            lock.unlock();
            std::exception_ptr failure;
            try {
                for (std::size_t i = 0; i < inserts; ++i)
                    insert(statement, cells + i * step, text);
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            if (failure) failure_ = failure;
            inFlight_ = false;
            done_.notify_one();
        }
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

    // Binds as many cells as the statement has slots, in order, their text where it lies in
    // text, and runs it.
    void insert(sqlite3_stmt* statement, const Bound* cells, const char* text) {
        using Value = rbs::SqliteValue;
        const int slots = sqlite3_bind_parameter_count(statement);
        for (int slot = 1; slot <= slots; ++slot) {
            const Bound& cell = cells[slot - 1];
            int rc;
            switch (cell.how) {
                case Value::Null: rc = sqlite3_bind_null(statement, slot); break;
                case Value::Integer:
                    rc = sqlite3_bind_int64(statement, slot, cell.integer);
                    break;
                case Value::Real: rc = sqlite3_bind_double(statement, slot, cell.real); break;
                case Value::Text:
                    rc = sqlite3_bind_text(statement, slot, text + cell.offset,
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
    std::size_t rows_ = 0;   // rows in the batch being filled
    Batch batches_[2];
    unsigned filling_ = 0;  // batches_[filling_] is filled, the other may be in flight

    std::thread inserter_;
    alignas(64) std::mutex mutex_;
    std::condition_variable handedOff_, done_;
    bool inFlight_ = false;        // batches_[filling_ ^ 1] is being inserted
    bool stop_ = false;            // the writer goes
    std::exception_ptr failure_;   // what an INSERT of the inserting thread threw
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

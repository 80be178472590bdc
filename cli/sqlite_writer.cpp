// SPDX-License-Identifier: MIT
// sqlite_writer.cpp - see sqlite_writer.h.
#include "sqlite_writer.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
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
constexpr std::size_t kInsertsPerHandOff = 8;
constexpr std::size_t kHandOffText = 128 * 1024;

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
    uint64_t job = 0;  // the job that inserts it, once handed off
};

// The records are read and rendered on the export's thread while the rows rendered before
// are inserted on a thread that owns the connection: it opens it, runs every statement and
// closes it, so that SQLite's memory is its own and no cache line is written by both. The
// export's thread hands it jobs in order and waits only for the batch it is to fill next,
// and for the end.
class SqliteWriter final : public Writer {
public:
    SqliteWriter(Cells& cells, const std::string& path, const std::string& target)
        : cells_(cells), target_(target), thread_([this] { runJobs(); }) {
        try {
            waitFor(post([this, path] { open(path); }));
        } catch (...) {
            stop();
            throw;
        }
    }

    ~SqliteWriter() override { stop(); }

    void begin(const TableOut& table) override {
        columns_ = table.section->columns.size();
        batch_ = columns_ == 0 ? 1
                               : std::clamp<std::size_t>(variables_ / columns_, 1, kRowsPerInsert);
        post([this, create = createTable(table.name, table.columns, *table.section,
                                         cells_.options(), Dialect::Sqlite),
              name = table.name, columns = columns_, batch = batch_] {
            exec(create);
            own_.insertOne = prepare(name, columns, 1);
            own_.insertMany = prepare(name, columns, batch);
            exec("BEGIN");
        });
        rows_ = 0;
    }

    void row(const rbs::Record& record) override {
        Batch& batch = batches_[filling_];
        for (std::size_t c = 0; c < columns_; ++c)
            batch.cells.push_back(bound(rbs::sqliteValue(cells_, record, c, batch.text)));
        if (++rows_ % batch_ == 0 &&
            (rows_ == batch_ * kInsertsPerHandOff || batch.text.size() >= kHandOffText))
            handOff(false);
    }

    // The rows that did not fill a hand-off, then the table's COMMIT.
    void end() override { handOff(true); }

    bool needsColumns() const override { return true; }
    unsigned threadsOfItsOwn() const override { return 1; }

    void finish() override {
        waitFor(post([this] {
            finalize();
            if (sqlite3_close(own_.db) != SQLITE_OK) fail("cannot close the database");
            own_.db = nullptr;
        }));
    }

private:
    // Hands the batch filled to the inserting thread, as many INSERTs of many rows as it
    // fills and, at the table's end, the rest one at a time and the COMMIT; then waits until
    // the other batch is inserted, to fill it next.
    void handOff(bool tableEnd) {
        Batch& full = batches_[filling_];
        full.job = post([this, &full, rows = rows_, columns = columns_, batch = batch_,
                         tableEnd] {
            const Bound* cells = full.cells.data();
            const char* text = full.text.data();
            std::size_t r = 0;
            for (; r + batch <= rows; r += batch) insert(own_.insertMany, cells + r * columns, text);
            if (!tableEnd) return;
            for (; r < rows; ++r) insert(own_.insertOne, cells + r * columns, text);
            finalize();
            exec("COMMIT");
        });
        filling_ ^= 1;
        Batch& next = batches_[filling_];
        waitFor(next.job);
        next.cells.clear();
        next.text.clear();
        rows_ = 0;
    }

    // The export's side: posts a job and returns its number (1, 2, ...).
    uint64_t post(std::function<void()> job) {
        {
            const std::lock_guard<std::mutex> lock(sync_.mutex);
            sync_.jobs.push_back(std::move(job));
            ++sync_.posted;
        }
        sync_.posted_cv.notify_one();
        return sync_.posted;
    }

    // Waits until the job numbered `job` and those before it have run; throws what one of
    // them threw.
    void waitFor(uint64_t job) {
        std::unique_lock<std::mutex> lock(sync_.mutex);
        sync_.done_cv.wait(lock, [&] { return sync_.done >= job || sync_.failure; });
        if (sync_.failure) std::rethrow_exception(sync_.failure);
    }

    // Ends the inserting thread after the job it runs (a failed or interrupted export leaves
    // the others), which closes the connection.
    void stop() {
        {
            const std::lock_guard<std::mutex> lock(sync_.mutex);
            sync_.stop = true;
        }
        sync_.posted_cv.notify_one();
        thread_.join();
    }

    // The inserting thread: every job in order, until stop() or a job's failure.
    void runJobs() {
        std::unique_lock<std::mutex> lock(sync_.mutex);
        for (;;) {
            sync_.posted_cv.wait(lock, [this] { return !sync_.jobs.empty() || sync_.stop; });
            if (sync_.stop || sync_.failure) break;
            std::function<void()> job = std::move(sync_.jobs.front());
            sync_.jobs.pop_front();
            lock.unlock();
            std::exception_ptr failure;
            try {
                job();
            } catch (...) {
                failure = std::current_exception();
            }
            job = nullptr;
            lock.lock();
            sync_.failure = failure;
            ++sync_.done;
            sync_.done_cv.notify_one();
        }
        lock.unlock();
        finalize();
        sqlite3_close(own_.db);
    }

    // What follows runs on the inserting thread.

    void open(const std::string& path) {
        // One thread uses the connection: no locks around every call.
        if (sqlite3_open_v2(path.c_str(), &own_.db,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK)
            fail("cannot create the database");
        // Rows are appended in rowid order, which needs few pages at hand; a small cache keeps
        // the command's memory flat however many rows it writes.
        exec(
            "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA locking_mode=EXCLUSIVE; "
            "PRAGMA cache_size=-256;");
        variables_ =
            static_cast<std::size_t>(sqlite3_limit(own_.db, SQLITE_LIMIT_VARIABLE_NUMBER, -1));
    }

    void finalize() {
        sqlite3_finalize(own_.insertOne);
        sqlite3_finalize(own_.insertMany);
        own_.insertOne = own_.insertMany = nullptr;
    }

    sqlite3_stmt* prepare(const std::string& table, std::size_t columns, std::size_t rows) {
        std::string sql = "INSERT INTO ";
        appendIdentifier(sql, table, Dialect::Sqlite);
        sql += " VALUES ";
        for (std::size_t r = 0; r < rows; ++r) {
            sql += r == 0 ? "(" : ", (";
            for (std::size_t c = 0; c < columns; ++c) sql += c == 0 ? "?" : ", ?";
            sql += ")";
        }
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(own_.db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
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
        if (sqlite3_exec(own_.db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            fail("cannot run " + sql.substr(0, sql.find_first_of(" \n")));
    }

    [[noreturn]] void fail(const std::string& what) {
        throw Failure(kExitOutputFailed, target_ + ": " + what + ": " +
                                             (own_.db ? sqlite3_errmsg(own_.db) : "out of memory"));
    }

    // The export's thread's.
    Cells& cells_;
    const std::string target_;
    std::size_t variables_ = 0;  // SQLite's limit, set once the connection is open
    std::size_t columns_ = 0;
    std::size_t batch_ = 1;  // rows per INSERT of many
    std::size_t rows_ = 0;   // rows in the batch being filled
    unsigned filling_ = 0;   // batches_[filling_] is being filled
    Batch batches_[2];

    // The inserting thread's.
    struct alignas(64) Own {
        sqlite3* db = nullptr;
        sqlite3_stmt* insertOne = nullptr;
        sqlite3_stmt* insertMany = nullptr;
    } own_;

    // Between the two.
    struct alignas(64) Sync {
        std::mutex mutex;
        std::condition_variable posted_cv, done_cv;
        std::deque<std::function<void()>> jobs;
        uint64_t posted = 0, done = 0;  // jobs handed over, jobs run
        bool stop = false;
        std::exception_ptr failure;  // what a job threw: the jobs after it do not run
    } sync_;

    std::thread thread_;  // last: it starts once every member above is made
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

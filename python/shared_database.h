// SPDX-License-Identifier: MIT
// shared_database.h - one database as the Python module holds it: how to open it, its tables, and
// the places its cursors have saved.
//
// Everything here is the toolkit's: the data file is resolved by resolveDataFile, the tables
// come from the reader's scan (one Reader of the Database's own, used only for it), names are
// looked up and made unique by table_names.h, and values are rendered by the toolkit's Cells
// with the options given here. Each cursor (cursor.h) reads through a Reader of its own, so
// the Database is shared only for what does not change once found: the table list (scanned
// once, on first use) and each table's position index. Both are behind one mutex, which
// callers take with the GIL released, so that a thread scanning one database does not stop
// another reading a second one.
#ifndef RBS_PYTHON_SHARED_DATABASE_H
#define RBS_PYTHON_SHARED_DATABASE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "codepage.h"
#include "position_index.h"
#include "reader.h"
#include "table_names.h"
#include "value_text.h"

namespace rbs::python {

struct DatabaseOptions {
    std::string encoding = "CP437";
    rbs::ValueOptions values;
    bool strict = false;  // damage raises instead of warning
};

class Database {
public:
    // Resolves `db` (any name of the database a user has at hand) and opens it. Throws
    // rbs::Error.
    Database(const std::string& db, DatabaseOptions options);

    const std::string& dataPath() const { return dataPath_; }
    const rbs::OpenOptions& openOptions() const { return openOptions_; }
    const DatabaseOptions& options() const { return options_; }
    // Closed (rbs.Database.close): its tables start no more reads; reads begun go on.
    void close() { closed_ = true; }
    bool closed() const { return closed_; }

    // Every table of the database (scanned on first use). Call without the GIL.
    const std::vector<rbs::TableEntry>& tables();
    // The table's names as the exports give them (UTF-8, unique), in the tables' order.
    const std::vector<std::string>& tableNames();
    // The index of the table called `name` (table_names.h), or none; throws rbs::Error
    // Ambiguous.
    std::optional<std::size_t> find(const std::string& name);
    // The section's column names as the exports give them.
    std::vector<std::string> columnNames(const rbs::Section& section);
    // The column of the section called `name`, or none; throws rbs::Error Ambiguous.
    std::optional<std::size_t> findColumn(const rbs::Section& section, const std::string& name);

    // The kept places of table `index` (after tables()), and the mutex its cursors hold
    // while they use them (table_cursor.h).
    rbs::PositionIndex& places(std::size_t index) { return places_.at(index); }
    std::mutex& guard() { return mutex_; }

private:
    void scan();  // with mutex_ held

    std::string dataPath_;
    rbs::OpenOptions openOptions_;
    DatabaseOptions options_;
    std::atomic<bool> closed_ = false;
    rbs::Codepage codepage_;  // for names; used with mutex_ held
    std::mutex mutex_;
    std::unique_ptr<rbs::Reader> reader_;  // the scan's
    bool scanned_ = false;
    rbs::TableCatalog catalog_;
    std::vector<rbs::PositionIndex> places_;  // per table
};

}  // namespace rbs::python

#endif  // RBS_PYTHON_SHARED_DATABASE_H

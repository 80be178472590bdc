// SPDX-License-Identifier: MIT
// shared_database.cpp - see shared_database.h.
#include "shared_database.h"

#include <utility>

#include "data_file.h"
#include "table_names.h"

namespace rbs::python {

// Members are built in the order the class declares them: codepage_ reads the encoding from
// options_, not from the moved-from parameter, and reader_ needs dataPath_ and openOptions_ to be
// set already.
Database::Database(const std::string& db, DatabaseOptions options)
    : dataPath_(rbs::openedDataFile(db)),
      options_(std::move(options)),
      codepage_(options_.encoding),
      reader_(std::make_unique<rbs::Reader>(dataPath_, openOptions_)) {}

void Database::scan() {
    if (scanned_) return;
    catalog_ = rbs::TableCatalog(reader_->tables(), codepage_);
    places_.resize(catalog_.size());
    reader_.reset();  // the scan was its only use
    // Set last: when the scan throws, the flag stays false and reader_ is still held, so the next
    // call scans again.
    scanned_ = true;
}

// The reference is used after the lock is gone. That holds because catalog_ is not assigned again
// once scanned_ is true.
const std::vector<rbs::TableEntry>& Database::tables() {
    std::lock_guard lock(mutex_);
    scan();
    return catalog_.entries();
}

const std::vector<std::string>& Database::tableNames() {
    std::lock_guard lock(mutex_);
    scan();
    return catalog_.names();
}

std::optional<std::size_t> Database::find(const std::string& name) {
    std::lock_guard lock(mutex_);
    scan();
    return catalog_.find(name, dataPath_);
}

// Needs no scan, since the caller brings the section; the lock is for codepage_.
std::vector<std::string> Database::columnNames(const rbs::Section& section) {
    std::lock_guard lock(mutex_);
    return rbs::columnNames(section, codepage_);
}

std::optional<std::size_t> Database::findColumn(const rbs::Section& section,
                                                const std::string& name) {
    std::lock_guard lock(mutex_);
    return rbs::findColumn(section, codepage_, name);
}

}  // namespace rbs::python

// SPDX-License-Identifier: MIT
// catalog.cpp - see catalog.h.
#include "catalog.h"

#include "codepage.h"
#include "options.h"
#include "table_names.h"

namespace rbs::serve {

// Returns a copy made under the lock: a pointer into the index could dangle once another request's
// keep() thins out the places.
std::optional<rbs::Position> SharedPlaces::atOrBefore(uint64_t row) {
    const std::lock_guard lock(mutex_);
    const rbs::Position* place = index_.atOrBefore(row);
    if (place == nullptr) return std::nullopt;
    return *place;
}

// The lock ends with the call, so the answer may be out of date by the time the caller reaches
// keep().
bool SharedPlaces::wants(uint64_t row) {
    const std::lock_guard lock(mutex_);
    return index_.wants(row);
}

void SharedPlaces::keep(uint64_t row, rbs::Position position) {
    const std::lock_guard lock(mutex_);
    index_.keep(row, std::move(position));
}

void SharedPlaces::readFromWithin() {
    const std::lock_guard lock(mutex_);
    index_.readFromWithin();
}

void SharedPlaces::readEnded() {
    const std::lock_guard lock(mutex_);
    index_.readEnded();
}

// The pointer leads into `tables`, so it lasts only while that vector is unchanged. A failed or
// incomplete database has no tables and gives null.
const TableInfo* DatabaseInfo::find(const std::string& name) const {
    for (const TableInfo& t : tables)
        if (t.name == name) return &t;
    return nullptr;
}

const char* statusName(DatabaseInfo::Status status) {
    switch (status) {
        case DatabaseInfo::Status::Complete: return "complete";
        case DatabaseInfo::Status::Damaged: return "damaged";
        case DatabaseInfo::Status::Incomplete: return "incomplete";
        case DatabaseInfo::Status::Failed: return "failed";
    }
    // Reached only by a value outside the enumeration; the switch has no default, so compilers can
    // warn about an enumerator left out.
    return "failed";
}

Catalog::Catalog(const std::vector<std::string>& paths, const rbs::DiscoveryOptions& discovery,
                 const rbs::cli::DatabaseOptions& db)
    : db_(db) {
    const rbs::Codepage codepage(db.encoding);
    for (const rbs::FoundDatabase& found : rbs::discoverDatabases(paths, discovery)) {
        // Added before anything can fail, so that a database with a problem is still listed with
        // its reason and takes its place in the index order.
        DatabaseInfo& d = databases_.emplace_back();
        d.path = found.path();
        if (found.status != rbs::FoundDatabase::Status::Complete) {
            d.status = DatabaseInfo::Status::Incomplete;
            d.problem = found.problem();
            continue;
        }
        d.dataFile = found.dataFile;
        try {
            // Kept for the whole loop below, which reads the damage this scan recorded in it.
            auto reader = openReader(d);
            const std::vector<rbs::TableEntry> tables =
                rbs::scanTables(*reader, rbs::Scan::Records);
            rbs::UniqueNames names;
            for (const rbs::TableEntry& entry : tables) {
                TableInfo& t = d.tables.emplace_back();
                t.index = entry.section.index;
                t.name = names.take(codepage.toUtf8(entry.section.name));
                t.columns = rbs::columnNames(entry.section, codepage);
                t.section = entry.section;
                t.rowsRead = entry.rows.value_or(0);
                for (const rbs::Damage& damage : reader->damage().entries())
                    if (damage.table == t.index)
                        t.damage.push_back(rbs::describe(damage, codepage));
                // One damaged table marks the whole database damaged; its other tables stay listed
                // with their own empty damage lists.
                if (!t.damage.empty()) d.status = DatabaseInfo::Status::Damaged;
            }
            // An array sized once, since SharedPlaces holds a mutex and cannot be moved as a
            // growing vector would require. It comes after the loop, when the number of tables is
            // final.
            d.places = std::make_unique<SharedPlaces[]>(d.tables.size());
        } catch (const rbs::cli::Failure& e) {
            d.status = DatabaseInfo::Status::Failed;
            d.problem = e.what();
            // The failure may come midway through the tables, so the partial list is dropped.
            // `places` is still null here, as it is made last in the try block.
            d.tables.clear();
        } catch (const rbs::Error& e) {
            d.status = DatabaseInfo::Status::Failed;
            d.problem = e.what();
            d.tables.clear();
        }
    }
}

// The constructor uses this too, which works because db_ is set in its initializer list, before
// the body runs.
std::unique_ptr<rbs::Reader> Catalog::openReader(const DatabaseInfo& database) const {
    return std::make_unique<rbs::Reader>(database.dataFile, rbs::cli::openOptions(db_));
}

}  // namespace rbs::serve

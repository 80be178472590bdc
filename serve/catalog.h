// SPDX-License-Identifier: MIT
// catalog.h - what rbs serve serves: the databases found among the paths given (discovery.h,
// with -r whole trees), each with its status and tables, read once at start.
//
// URLs name a database by its index here and a table by its name as the exports give it
// (table_names.h: UTF-8, unique ignoring case within its database), never by a path, so no
// URL can reach a file that is not one of these databases. The catalog does not change
// while the server runs; what does, each table's kept places (position_index.h), is behind
// a mutex of its own, shared by the requests, each of which reads through a Reader of its
// own (openReader): a Reader is never shared between threads.
#ifndef RBS_SERVE_CATALOG_H
#define RBS_SERVE_CATALOG_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common.h"
#include "database.h"
#include "discovery.h"
#include "position_index.h"

namespace rbs::serve {

// A table's kept places, shared by the requests that read it.
class SharedPlaces {
public:
    std::optional<rbs::Position> atOrBefore(uint64_t row);
    bool wants(uint64_t row);
    void keep(uint64_t row, rbs::Position position);
    void readFromWithin();
    void readEnded();

private:
    std::mutex mutex_;
    rbs::PositionIndex index_;
};

struct TableInfo {
    std::size_t index = 0;             // Section::index
    std::string name;                  // as the exports name it (UTF-8, unique in its database)
    std::vector<std::string> columns;  // likewise
    rbs::Section section;
    uint64_t rowsRead = 0;
    std::vector<std::string> damage;  // described (damage.h), found by the scan at start
};

struct DatabaseInfo {
    enum class Status { Complete, Damaged, Incomplete, Failed };
    Status status = Status::Complete;
    std::string path;      // as found
    std::string dataFile;  // complete or damaged only
    std::string problem;   // incomplete or failed: why
    std::vector<TableInfo> tables;
    std::unique_ptr<SharedPlaces[]> places;  // per table
    // The table called `name` (its export name, exactly), or null.
    const TableInfo* find(const std::string& name) const;
};

const char* statusName(DatabaseInfo::Status status);

class Catalog {
public:
    // Finds the databases and reads each one's tables (Scan::Records: rows read, damage).
    // Throws rbs::Error for a path that does not exist.
    Catalog(const std::vector<std::string>& paths, const rbs::DiscoveryOptions& discovery,
            const rbs::cli::DatabaseOptions& db);
    const std::vector<DatabaseInfo>& databases() const { return databases_; }
    const rbs::cli::DatabaseOptions& options() const { return db_; }
    // A Reader of its own over the database, for one request.
    std::unique_ptr<rbs::Reader> openReader(const DatabaseInfo& database) const;

private:
    rbs::cli::DatabaseOptions db_;
    std::vector<DatabaseInfo> databases_;
};

}  // namespace rbs::serve

#endif  // RBS_SERVE_CATALOG_H

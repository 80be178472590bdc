// tables.h - the tables of a database as the commands select and name them.
//
// scanTables reads the database with the value routines switched off and keeps, for each
// table, its section, its number of rows and the place where it starts, so that a command
// can go straight to the tables it was asked for; it stops as soon as it knows enough. Names on the command line match a
// table's name exactly, else ignoring ASCII case.
//
// Output names are UTF-8, and unique where they meet, ignoring case as SQL identifiers and
// the file names of some systems compare them (rbs::foldCase: ü and Ü are one name, as in
// MariaDB): the tables of one export, the columns of one table, the same in every format. A name given out before gets "_2", "_3"... and an empty name is "_", so that a
// damaged catalog (names repeated or blank) still gives tables and columns that an SQL
// database takes and no output that replaces another. A table's file name keeps its
// characters except those a file name cannot hold safely ('/', '\', control characters, a
// leading '.'), which become '_', and is made unique the same way.
#ifndef RBS_CLI_TABLES_H
#define RBS_CLI_TABLES_H

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "codepage.h"
#include "database.h"

namespace rbscli {

struct TableEntry {
    rbs::Position start;
    rbs::Section section;
    uint64_t rows = 0;
};

// From where the reader stands (just opened: the whole database) to the end, or until
// `enough` is true of the tables found so far.
using Enough = std::function<bool(const std::vector<TableEntry>&)>;
std::vector<TableEntry> scanTables(rbs::Reader& reader, const Enough& enough = {});

// The table called `name`, or null.
const TableEntry* findTable(const std::vector<TableEntry>& tables, const std::string& name,
                            const rbs::Codepage& codepage);
// Scans until every name is found, and gives the entries named, in the order named (each
// once); Failure kExitNoSuchTable for a name that is not there.
std::vector<TableEntry> scanForTables(rbs::Reader& reader, const std::vector<std::string>& names,
                                      const rbs::Codepage& codepage);
std::vector<const TableEntry*> selectTables(const std::vector<TableEntry>& tables,
                                            const std::vector<std::string>& names,
                                            const rbs::Codepage& codepage,
                                            const std::string& db);

class UniqueNames {
public:
    // name, or name_2, name_3... (before the suffix) when it was given out before.
    std::string take(const std::string& name, const std::string& suffix = {});

private:
    std::set<std::string> used_;             // folded (rbs::foldCase)
    std::map<std::string, int> nextNumber_;  // per name taken twice, where the search goes on
};

// The section's column names, unique within it.
std::vector<std::string> columnNames(const rbs::Section& section, const rbs::Codepage& codepage);

class FileNames {
public:
    // A file name for the table, with the extension (".csv"), unique among those given out.
    std::string take(const std::string& tableName, const std::string& extension);

private:
    UniqueNames names_;
};

}  // namespace rbscli

#endif  // RBS_CLI_TABLES_H

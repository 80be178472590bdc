// SPDX-License-Identifier: MIT
// table_names.h - the tables of a database as hosts look them up and name them.
//
// Names a user gives are UTF-8 and match a table's name (converted from the code page)
// exactly, else ignoring ASCII case. The tables come from scanTables (reader.h), which
// stops as soon as it knows enough, or from Reader::tables(); finding a table by name
// needs only the catalog (Scan::Catalog).
//
// Output names are UTF-8, and unique where they meet, ignoring case as SQL identifiers and
// the file names of some systems compare them (foldCase, case_fold.h: ü and Ü are one name,
// as in MariaDB): the tables of one export, the columns of one table, the same in every
// format. A name given out before gets "_2", "_3"... and an empty name is "_", so that a
// damaged catalog (names repeated or blank) still gives tables and columns that an SQL
// database takes and no output that replaces another. A table's file name keeps its
// characters except those a file name cannot hold safely on some system, which become '_':
// '/', '\', control characters, a leading '.', and for Windows '<', '>', ':', '"', '|',
// '?', '*' and the dots and blanks that would end it; a name Windows takes for a device (CON, PRN, AUX,
// NUL, COM1 to COM9, LPT1 to LPT9, with any extension, in any case) gets '_' after that
// part (CON_.csv). The rule is the same on every system, so an export gives the same files
// everywhere. The name is then made unique the same way.
#ifndef RBS_TOOLKIT_TABLE_NAMES_H
#define RBS_TOOLKIT_TABLE_NAMES_H

#include <map>
#include <set>
#include <string>
#include <vector>

#include "codepage.h"
#include "reader.h"

namespace rbs {

// The table called `name`, or null.
const TableEntry* findTable(const std::vector<TableEntry>& tables, const std::string& name,
                            const Codepage& codepage);
// Scans (scanTables) until every name is found (an exact match, as one ignoring case may
// come before it) and gives the tables found so far.
std::vector<TableEntry> scanForTables(Reader& reader, Scan scan,
                                      const std::vector<std::string>& names,
                                      const Codepage& codepage);
// The entries named, in the order named (each once); Error NoSuchTable, naming `db`, for a
// name that is not there.
std::vector<const TableEntry*> selectTables(const std::vector<TableEntry>& tables,
                                            const std::vector<std::string>& names,
                                            const Codepage& codepage, const std::string& db);
// Goes to the start of the table called `name` and announces it (Reader::openTable); null
// when there is none.
const Section* openTable(Reader& reader, const std::string& name, const Codepage& codepage);

class UniqueNames {
public:
    // name, or name_2, name_3... (before the suffix) when it was given out before.
    std::string take(const std::string& name, const std::string& suffix = {});

private:
    std::set<std::string> used_;             // folded (foldCase)
    std::map<std::string, int> nextNumber_;  // per name taken twice, where the search goes on
};

// The section's column names in UTF-8, unique within it.
std::vector<std::string> columnNames(const Section& section, const Codepage& codepage);

class FileNames {
public:
    // A file name for the table, with the extension (".csv"), unique among those given out.
    std::string take(const std::string& tableName, const std::string& extension);

private:
    UniqueNames names_;
};

}  // namespace rbs

#endif  // RBS_TOOLKIT_TABLE_NAMES_H

// SPDX-License-Identifier: MIT
// columns.h - --columns A,B: the columns of each table that show and export take, in the
// order named. A table is given on as a section of those columns only, and each of its
// records as those values, so every writer and show see nothing else; a name matches a
// column's UTF-8 name exactly, else ignoring ASCII case. A table without one of the named
// columns is a usage error that lists the columns it has.
#ifndef RBS_CLI_COLUMNS_H
#define RBS_CLI_COLUMNS_H

#include <string>
#include <vector>

#include "codepage.h"
#include "database.h"

namespace CLI {
class App;
}

namespace rbscli {

class Columns {
public:
    explicit Columns(const std::vector<std::string>& names) : names_(names) {}
    // The section with the chosen columns (the section itself without --columns).
    const rbs::Section& section(const rbs::Section& section, const rbs::Codepage& codepage);
    // A record of the section last given to section(), with the chosen columns' values.
    const rbs::Record& record(const rbs::Record& record);

private:
    const std::vector<std::string>& names_;
    std::vector<std::size_t> picks_;  // per chosen column, its index in the table
    rbs::Section section_;
    std::vector<rbs::Value> values_;
    rbs::Record record_;
};

// --columns A,B.
void addColumnsOption(CLI::App& command, std::vector<std::string>& names);

}  // namespace rbscli

#endif  // RBS_CLI_COLUMNS_H

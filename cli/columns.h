// SPDX-License-Identifier: MIT
// columns.h - --columns A,B: the columns of each table that show and export take, in the
// order named. A table is given on as a section of those columns only, and each of its
// records as those values, so every writer and show see nothing else. A name is looked up
// as every door looks it up (table_names.h), and the columns keep their output names (the
// header of `--columns a` over columns A and a says a_2, as the whole table's does). A table
// without one of the named columns, or a name that fits two, is a usage error that lists the
// columns it has.
#ifndef RBS_CLI_COLUMNS_H
#define RBS_CLI_COLUMNS_H

#include <string>
#include <vector>

#include "codepage.h"
#include "database.h"

namespace CLI {
class App;
}

namespace rbs::cli {

class Columns {
public:
    explicit Columns(const std::vector<std::string>& names) : names_(names) {}
    // The section with the chosen columns (the section itself without --columns); `table`
    // is its output name, for the errors.
    const rbs::Section& section(const rbs::Section& section, const std::string& table,
                                const rbs::Codepage& codepage);
    // The output names of the chosen columns of the section last given to section().
    std::vector<std::string> names(const rbs::Section& chosen, const rbs::Codepage& codepage) const;
    // A record of the section last given to section(), with the chosen columns' values.
    const rbs::Record& record(const rbs::Record& record);

private:
    const std::vector<std::string>& names_;
    std::vector<std::size_t> picks_;  // per chosen column, its index in the table
    std::vector<std::string> names_of_picks_;
    rbs::Section section_;
    std::vector<rbs::Value> values_;
    rbs::Record record_;
};

// --columns A,B.
void addColumnsOption(CLI::App& command, std::vector<std::string>& names);

}  // namespace rbs::cli

#endif  // RBS_CLI_COLUMNS_H

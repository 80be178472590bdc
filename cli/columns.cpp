// SPDX-License-Identifier: MIT
// columns.cpp - see columns.h.
#include "columns.h"

#include <CLI/CLI.hpp>

#include "common.h"
#include "names.h"

namespace rbscli {

// Narrows tables to the columns the user named: section() resolves the names to indexes, and
// record() copies values by those indexes. section() has to run for a table before its records,
// because it fills the picks_ and values_ that record() uses. With names given, both return
// references to members, which the next call overwrites.
const rbs::Section& Columns::section(const rbs::Section& section, const rbs::Codepage& codepage) {
    if (names_.empty()) return section;
    std::vector<std::string> have;
    for (const rbs::Column& column : section.columns) have.push_back(codepage.toUtf8(column.name));
    picks_.clear();
    for (const std::string& name : names_) {
        // have.size() means not found yet. With columns id and ID, the name ID picks 1 in the
        // exact pass, while Id falls through to the second pass and picks 0.
        std::size_t pick = have.size();
        for (std::size_t c = 0; c < have.size() && pick == have.size(); ++c)
            if (have[c] == name) pick = c;
        for (std::size_t c = 0; c < have.size() && pick == have.size(); ++c)
            if (rbs::equalIgnoringAsciiCase(have[c], name)) pick = c;
        if (pick == have.size()) {
            std::string list;
            for (const std::string& h : have) list += (list.empty() ? "" : ", ") + h;
            throw Failure(kExitUsage, "--columns: table " + codepage.toUtf8(section.name) +
                                          " has no column " + name + " (it has: " + list + ")");
        }
        picks_.push_back(pick);
    }
    section_.index = section.index;
    section_.name = section.name;
    section_.storedRows = section.storedRows;
    section_.columns.clear();
    for (std::size_t pick : picks_) section_.columns.push_back(section.columns[pick]);
    values_.assign(picks_.size(), rbs::Value{});
    return section_;
}

const rbs::Record& Columns::record(const rbs::Record& record) {
    if (names_.empty()) return record;
    for (std::size_t i = 0; i < picks_.size(); ++i) values_[i] = record.values[picks_[i]];
    // The copy keeps the record's other fields, such as its row number; section and values would
    // still describe the full table, so they are replaced.
    record_ = record;
    record_.section = &section_;
    record_.values = values_;
    return record_;
}

void addColumnsOption(CLI::App& command, std::vector<std::string>& names) {
    command.add_option("--columns", names, "only these columns, in this order (A,B,...)")
        ->delimiter(',');
}

}  // namespace rbscli

// SPDX-License-Identifier: MIT
// columns.cpp - see columns.h.
#include "columns.h"

#include <CLI/CLI.hpp>

#include "common.h"
#include "error.h"
#include "table_names.h"

namespace rbs::cli {

// Narrows a table to the columns named by --columns. section() looks the names up and keeps their
// indexes and the reduced section; names() and record() work from that state, so section() must
// run first for each table. Without names, the table passes through unchanged. Returned references
// may point to members, which the next call overwrites.
const rbs::Section& Columns::section(const rbs::Section& section, const std::string& table,
                                     const rbs::Codepage& codepage) {
    if (names_.empty()) return section;
    const std::vector<std::string> have = rbs::columnNames(section, codepage);
    picks_.clear();
    names_of_picks_.clear();
    for (const std::string& name : names_) {
        std::optional<std::size_t> pick;
        std::string why = " has no column " + name;
        try {
            // No match leaves pick empty and an rbs::Error replaces the reason; both end in the
            // one usage failure below.
            pick = rbs::findColumn(section, codepage, name);
        } catch (const rbs::Error& e) {
            why = ": " + e.detail();
        }
        if (!pick) {
            std::string list;
            for (const std::string& h : have) list += (list.empty() ? "" : ", ") + h;
            throw Failure(kExitUsage,
                          "--columns: table " + table + why + " (it has: " + list + ")");
        }
        picks_.push_back(*pick);
        names_of_picks_.push_back(have[*pick]);
    }
    section_.index = section.index;
    section_.name = section.name;
    section_.storedRows = section.storedRows;
    section_.columns.clear();
    for (std::size_t pick : picks_) section_.columns.push_back(section.columns[pick]);
    // Sized here because record() assigns by index.
    values_.assign(picks_.size(), rbs::Value{});
    return section_;
}

std::vector<std::string> Columns::names(const rbs::Section& chosen,
                                        const rbs::Codepage& codepage) const {
    if (names_.empty()) return rbs::columnNames(chosen, codepage);
    // A column named twice is written twice, under one name each.
    rbs::UniqueNames unique;
    std::vector<std::string> out;
    for (const std::string& name : names_of_picks_) out.push_back(unique.take(name));
    return out;
}

const rbs::Record& Columns::record(const rbs::Record& record) {
    if (names_.empty()) return record;
    // With --columns C,A over columns A, B, C, picks_ is {2, 0}, so values_ takes values[2], then
    // values[0].
    for (std::size_t i = 0; i < picks_.size(); ++i) values_[i] = record.values[picks_[i]];
    // The copy keeps the record's other fields; section and values are replaced together so that
    // they agree.
    record_ = record;
    record_.section = &section_;
    record_.values = values_;
    return record_;
}

void addColumnsOption(CLI::App& command, std::vector<std::string>& names) {
    command.add_option("--columns", names, "only these columns, in this order (A,B,...)")
        ->delimiter(',');
}

}  // namespace rbs::cli

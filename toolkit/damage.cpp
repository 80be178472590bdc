// SPDX-License-Identifier: MIT
// damage.cpp - see damage.h.
#include "damage.h"

#include <set>

#include "codepage.h"

namespace rbs {

// Condenses a stream of damage reports into one entry per table and kind, then words each entry as
// a sentence. A report reaches note, which either opens an entry or counts it in the one already
// there; describe later turns an entry into text, using the count to say how many more there were.
// Three containers work in step: the map gives a position that is valid in both the entries and
// the list of latest occurrences.
void DamageLog::note(const Damage& d) {
    // The size before the push is the position the new entry will take; for a key already present
    // try_emplace ignores it and returns the stored position.
    const auto [at, added] = index_.try_emplace({d.table, d.kind}, entries_.size());
    if (added) {
        entries_.push_back(d);
        entries_.back().count = 1;
        last_.push_back({d.row, d.column});
        return;
    }
    Damage& e = entries_[at->second];
    Last& last = last_[at->second];
    // Table-wide kinds are met once per reading of the table; a value's once per cell, in
    // row order, so a cell at or before the last one counted was counted already.
    const bool tableWide = d.kind != Damage::Kind::RecordCut &&
                           d.kind != Damage::Kind::NotePastEnd &&
                           d.kind != Damage::Kind::BadMoney &&
                           d.kind != Damage::Kind::DateOutOfRange;
    // Adding 1 wraps kNoColumn to 0, so an occurrence without a column sorts before column 0 of
    // the same row.
    const bool later =
        d.row > last.row || (d.row == last.row && d.column + 1 > last.column + 1);
    if (tableWide || !later) return;
    ++e.count;
    // Only the latest position moves; the entry keeps the details of its first occurrence. After
    // rows 3 and 7 the count is 2, and meeting row 3 again in a second reading changes nothing.
    last = {d.row, d.column};
}

// A table has one entry per kind, so the set keeps a table with several kinds from being counted
// twice.
std::size_t DamageLog::tables() const {
    std::set<std::size_t> seen;
    for (const Damage& d : entries_) seen.insert(d.table);
    return seen.size();
}

std::string describe(const Damage& d, const Codepage& codepage) {
    // A table or column without a name (a damaged catalog) by its number.
    std::string s = "table " +
                    (d.tableName.empty() ? "#" + std::to_string(d.table + 1)
                                         : codepage.toUtf8(d.tableName)) +
                    ": ";
    const std::string row = "row " + std::to_string(d.row + 1);
    const std::string at =
        d.offset == Damage::kNoOffset ? std::string() : " at byte " + std::to_string(d.offset);
    const std::string column =
        d.column == Damage::kNoColumn ? std::string()
        : d.columnName.empty()        ? ", column #" + std::to_string(d.column + 1)
                                      : ", column " + codepage.toUtf8(d.columnName);
    // The sentence itself tells the first occurrence, so a count of 3 gives "and 2 more like it".
    const std::string more =
        d.count > 1 ? " (and " + std::to_string(d.count - 1) + " more like it)" : std::string();
    switch (d.kind) {
        case Damage::Kind::RecordCut:
            s += "the data file ends inside " + row + column + at +
                 "; that record is left out" + more;
            break;
        case Damage::Kind::NotePastEnd:
            s += row + column + at + ": the note's characters lie past the end of the data "
                 "file; exported as null" + more;
            break;
        case Damage::Kind::ChainLeavesFile:
            s += d.row == 0 ? "the chain of records starts past the end of the data file"
                            : "the chain of records leaves the data file after row " +
                                  std::to_string(d.row) + at;
            break;
        case Damage::Kind::ChainLoops:
            // Here row is a number of rows read, printed as it is, while stored is a 0-based row:
            // row 5 and stored 1 read "after row 5 to row 2".
            s += "the chain of records loops back after row " + std::to_string(d.row) +
                 " to row " + std::to_string(d.stored + 1) + at + "; the table ends there";
            break;
        case Damage::Kind::ColumnsCut:
            s += "the structure file ends inside the table's column entries: " +
                 std::to_string(d.column) + " of " + std::to_string(d.stored) +
                 " stored columns read";
            break;
        case Damage::Kind::ColumnsOver:
            s += std::to_string(d.stored) + " columns stored; only the first " +
                 std::to_string(d.column) + " are read";
            break;
        case Damage::Kind::DirectoryCut:
            // The 0-based index of the first table not read equals the number of the last one
            // read, so nothing is added.
            s += "the structure file ends inside the table directory after table " +
                 std::to_string(d.table) + "; no table after it is read";
            break;
        case Damage::Kind::RowsMissing:
            s += std::to_string(d.row) + " of " + std::to_string(d.stored) + " stored rows read";
            break;
        case Damage::Kind::BadMoney:
            s += row + column + at + ": money value is not a packed decimal; exported as null" +
                 more;
            break;
        case Damage::Kind::DateOutOfRange:
            s += row + column + at + ": date outside the years 1 to 9999 (day number " +
                 std::to_string(d.stored) + "); exported as null" + more;
            break;
    }
    return s;
}

}  // namespace rbs

// SPDX-License-Identifier: MIT
// table_names.cpp - see table_names.h.
#include "table_names.h"

#include <algorithm>

#include "case_fold.h"
#include "error.h"
#include "names.h"

namespace rbs {

const TableEntry* findTable(const std::vector<TableEntry>& tables, const std::string& name,
                            const Codepage& codepage) {
    const TableEntry* folded = nullptr;
    for (const auto& t : tables) {
        const std::string utf8 = codepage.toUtf8(t.section.name);
        if (utf8 == name) return &t;
        if (folded == nullptr && equalIgnoringAsciiCase(utf8, name)) folded = &t;
    }
    return folded;
}

std::vector<TableEntry> scanForTables(Reader& reader, Scan scan,
                                      const std::vector<std::string>& names,
                                      const Codepage& codepage) {
    // An exact name may come after a table that matches it only ignoring case: stop on
    // exact matches alone.
    return scanTables(reader, scan, [&](const std::vector<TableEntry>& tables) {
        for (const auto& name : names) {
            bool exact = false;
            for (const auto& t : tables) exact = exact || codepage.toUtf8(t.section.name) == name;
            if (!exact) return false;
        }
        return true;
    });
}

std::vector<const TableEntry*> selectTables(const std::vector<TableEntry>& tables,
                                            const std::vector<std::string>& names,
                                            const Codepage& codepage, const std::string& db) {
    std::vector<const TableEntry*> chosen;
    for (const std::string& name : names) {
        const TableEntry* found = findTable(tables, name, codepage);
        if (found == nullptr) throw Error(Error::Kind::NoSuchTable, db, "no such table: " + name);
        if (std::find(chosen.begin(), chosen.end(), found) == chosen.end()) chosen.push_back(found);
    }
    return chosen;
}

const Section* openTable(Reader& reader, const std::string& name, const Codepage& codepage) {
    const TableEntry* found = findTable(reader.tables(), name, codepage);
    return found == nullptr ? nullptr : reader.openTable(found->section.index);
}

std::string UniqueNames::take(const std::string& name, const std::string& suffix) {
    const std::string stem = name.empty() ? "_" : name;
    const std::string folded = foldCase(stem);
    if (used_.insert(folded + suffix).second) return stem + suffix;
    // Many tables of one name (a damaged directory has thousands) cost one search, not one
    // each: the numbers tried before stay taken.
    int& n = nextNumber_.try_emplace(folded, 2).first->second;
    while (!used_.insert(folded + "_" + std::to_string(n) + suffix).second) ++n;
    return stem + "_" + std::to_string(n++) + suffix;
}

std::vector<std::string> columnNames(const Section& section, const Codepage& codepage) {
    UniqueNames unique;
    std::vector<std::string> names;
    for (const auto& column : section.columns)
        names.push_back(unique.take(codepage.toUtf8(column.name)));
    return names;
}

namespace {

// The length of the device name that stem is to Windows, which opens it in any folder and
// with any extension: the part before the first dot, less the blanks that end it, is CON,
// PRN, AUX, NUL, COM1 to COM9 or LPT1 to LPT9 in any case. 0 when it is none.
std::size_t device_name_length(std::string_view stem) {
    std::string_view part = stem.substr(0, stem.find('.'));
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    const std::string name = upperAscii(part);
    if (name == "CON" || name == "PRN" || name == "AUX" || name == "NUL") return 3;
    const bool numbered = name.size() == 4 && (name.rfind("COM", 0) == 0 ||
                                               name.rfind("LPT", 0) == 0) &&
                          name[3] >= '1' && name[3] <= '9';
    return numbered ? 4 : 0;
}

}  // namespace

std::string FileNames::take(const std::string& tableName, const std::string& extension) {
    static constexpr std::string_view kUnsafe = "/\\<>:\"|?*";
    std::string stem;
    for (char c : tableName) {
        const auto b = static_cast<unsigned char>(c);
        stem += (kUnsafe.find(c) != std::string_view::npos || b < 0x20 || b == 0x7F) ? '_' : c;
    }
    if (!stem.empty() && stem[0] == '.') stem.insert(stem.begin(), '_');
    // Windows drops dots and blanks from the end of a file name; before an extension they stay.
    if (extension.empty())
        for (auto it = stem.rbegin(); it != stem.rend() && (*it == '.' || *it == ' '); ++it)
            *it = '_';
    if (const std::size_t device = device_name_length(stem)) stem.insert(device, "_");
    return names_.take(stem, extension);
}

}  // namespace rbs

// SPDX-License-Identifier: MIT
// table_names.cpp - see table_names.h.
#include "table_names.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "case_fold.h"
#include "error.h"
#include "names.h"

namespace rbs {

namespace {

// Whether the name begins with "sqlite_" in any ASCII case, as SQLite reserves it.
bool sqlite_reserves(const std::string& name) {
    return name.size() >= 7 &&
           equalIgnoringAsciiCase(std::string_view(name).substr(0, 7), "sqlite_");
}

std::string listed(const std::vector<std::string>& outputs, const std::vector<std::size_t>& at) {
    std::string list;
    for (std::size_t i : at) list += (list.empty() ? "" : ", ") + outputs[i];
    return list;
}

}  // namespace

std::string TableOutputNames::take(const std::string& storedUtf8) {
    return unique_.take(sqlite_reserves(storedUtf8) ? "_" + storedUtf8 : storedUtf8);
}

std::optional<std::size_t> lookUpName(const std::vector<std::string>& outputs,
                                      const std::vector<std::string>& stored,
                                      const std::string& name, const std::string& what,
                                      const std::string& where) {
    for (std::size_t i = 0; i < outputs.size(); ++i)
        if (outputs[i] == name) return i;  // output names are unique
    std::vector<std::size_t> fits;
    for (std::size_t i = 0; i < stored.size(); ++i)
        if (stored[i] == name) fits.push_back(i);
    if (fits.empty()) {
        const std::string folded = foldCase(name);
        for (std::size_t i = 0; i < stored.size(); ++i)
            if (foldCase(stored[i]) == folded || foldCase(outputs[i]) == folded) fits.push_back(i);
    }
    if (fits.empty()) return std::nullopt;
    if (fits.size() > 1) {
        throw Error(Error::Kind::Ambiguous, where,
                    "the " + what + " name " + name + " fits " + std::to_string(fits.size()) + " " +
                        what + "s: " + listed(outputs, fits) + " (give one of these)");
    }
    return fits.front();
}

TableCatalog::TableCatalog(std::vector<TableEntry> tables, const Codepage& codepage)
    : entries_(std::move(tables)) {
    TableOutputNames outputs;
    for (const TableEntry& t : entries_) {
        stored_.push_back(codepage.toUtf8(t.section.name));
        names_.push_back(outputs.take(stored_.back()));
    }
}

std::optional<std::size_t> TableCatalog::find(const std::string& name,
                                              const std::string& db) const {
    return lookUpName(names_, stored_, name, "table", db);
}

std::size_t TableCatalog::at(const std::string& name, const std::string& db) const {
    const std::optional<std::size_t> found = find(name, db);
    if (!found) throw Error(Error::Kind::NoSuchTable, db, "no such table: " + name);
    return *found;
}

std::vector<std::size_t> TableCatalog::select(const std::vector<std::string>& names,
                                              const std::string& db) const {
    std::vector<std::size_t> chosen;
    for (const std::string& name : names) {
        const std::size_t found = at(name, db);
        if (std::find(chosen.begin(), chosen.end(), found) == chosen.end()) chosen.push_back(found);
    }
    return chosen;
}

TableCatalog scanForTables(Reader& reader, Scan scan, const std::vector<std::string>& names,
                           const Codepage& codepage) {
    // Each found table is named as it comes; a name that is an output name is settled (no
    // later table takes a name given out), any other needs the whole catalog.
    TableOutputNames outputs;
    std::set<std::string> given;
    std::size_t named = 0;
    std::vector<TableEntry> tables =
        scanTables(reader, scan, [&](const std::vector<TableEntry>& found) {
            for (; named < found.size(); ++named)
                given.insert(outputs.take(codepage.toUtf8(found[named].section.name)));
            for (const auto& name : names)
                if (!given.contains(name)) return false;
            return true;
        });
    return TableCatalog(std::move(tables), codepage);
}

const Section* openTable(Reader& reader, const std::string& name, const Codepage& codepage) {
    const TableCatalog catalog(reader.tables(), codepage);
    const std::optional<std::size_t> found = catalog.find(name);
    return found ? reader.openTable(catalog.entry(*found).section.index) : nullptr;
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

std::vector<std::string> storedColumnNames(const Section& section, const Codepage& codepage) {
    std::vector<std::string> names;
    for (const auto& column : section.columns) names.push_back(codepage.toUtf8(column.name));
    return names;
}

std::optional<std::size_t> findColumn(const Section& section, const Codepage& codepage,
                                      const std::string& name) {
    return lookUpName(columnNames(section, codepage), storedColumnNames(section, codepage), name,
                      "column", "table " + codepage.toUtf8(section.name));
}

namespace {

// The length of the device name that stem is to Windows, which opens it in any folder and
// with any extension: the part before the first dot, less the blanks that end it, is CON,
// PRN, AUX, NUL, CONIN$, CONOUT$, or COM or LPT and a digit (0 to 9, or ¹ ² ³), in any
// case. 0 when it is none.
std::size_t device_name_length(std::string_view stem) {
    std::string_view part = stem.substr(0, stem.find('.'));
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    const std::string name = upperAscii(part);
    if (name == "CON" || name == "PRN" || name == "AUX" || name == "NUL" || name == "CONIN$" ||
        name == "CONOUT$")
        return name.size();
    if (name.rfind("COM", 0) != 0 && name.rfind("LPT", 0) != 0) return 0;
    const std::string_view digit = std::string_view(name).substr(3);
    const bool numbered = (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') ||
                          digit == "\u00B9" || digit == "\u00B2" || digit == "\u00B3";
    return numbered ? name.size() : 0;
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

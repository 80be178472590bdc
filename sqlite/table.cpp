// SPDX-License-Identifier: MIT
// table.cpp - see table.h.
#include "table.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>

#include "codepage.h"
#include "data_file.h"
#include "error.h"
#include "names.h"
#include "position_index.h"
#include "sql_text.h"
#include "sqlite_value.h"
#include "table_copy.h"
#include "table_cursor.h"
#include "table_names.h"
#include "value_text.h"

// Presents one table of a database file to SQLite as a read-only virtual table whose rowid is the
// record's row plus one. connect finds the table in a catalog, declares its columns and enters the
// Table in the connection's ModuleState. best_index encodes the constraints it takes as Plan bits;
// filter decodes them in the same order, seeks near the first wanted row and walks up to it. From
// there advance reads one record per step and column renders values on demand. Cursors on one
// Table share its saved places, but each has its own reader.
SQLITE_EXTENSION_INIT3

namespace rbs::sqlite {

Catalog locate(const Arguments& arguments) {
    Catalog catalog;
    catalog.dataPath = rbs::openedDataFile(arguments.db);
    catalog.open = arguments.open;
    return catalog;
}

std::shared_ptr<const Catalog> scanCatalog(const Arguments& arguments, CatalogScan scan) {
    auto catalog = std::make_shared<Catalog>(locate(arguments));
    rbs::Reader reader(catalog->dataPath, catalog->open);
    const rbs::Codepage codepage(arguments.encoding);
    if (scan == CatalogScan::Whole) {
        catalog->tables = rbs::TableCatalog(rbs::scanTables(reader, rbs::Scan::Catalog), codepage);
    } else if (arguments.index > 0) {
        catalog->tables = rbs::TableCatalog(
            rbs::scanTables(reader, rbs::Scan::Catalog,
                            [&](const auto& found) { return found.size() >= arguments.index; }),
            codepage);
    } else {
        catalog->tables =
            rbs::scanForTables(reader, rbs::Scan::Catalog, {arguments.table}, codepage);
    }
    return catalog;
}

void settleFilter(Arguments& arguments, const ModuleState& state) {
    if (arguments.open.filterPath.empty()) {
        arguments.open.filterPath = state.filter;
    } else if (!state.sqlNamesFilter) {
        throw ArgumentError("filter=" + arguments.open.filterPath +
                            ": SQL may not name a library to load unless the application "
                            "allows it (RBS_SQLITE_ALLOW_FILTER=1)");
    }
}

namespace {

// The message of the exception being handled, for SQLite.
char* message_of_current_exception() {
    try {
        throw;
    } catch (const std::exception& e) {
        return sqlite3_mprintf("%s", e.what());
    } catch (...) {
        return sqlite3_mprintf("rbs: unexpected failure");
    }
}

}  // namespace

struct Table : sqlite3_vtab {
    ModuleState* state = nullptr;
    std::string key;  // in state->tables
    std::string schema;
    std::string dataPath;
    rbs::OpenOptions open;
    std::unique_ptr<rbs::Codepage> codepage;
    rbs::ValueOptions values;
    rbs::NonFinite nonFinite = rbs::NonFinite::Null;
    bool strict = false;
    rbs::TableEntry entry;
    std::vector<std::string> columns;  // as declared
    rbs::PositionIndex places;
    std::unique_ptr<TableCopy> copy;  // made by the first equality on a column
};

namespace {

// A table's key in ModuleState::tables: SQLite compares names ignoring ASCII case.
std::string key_of(std::string_view schema, std::string_view name) {
    // The NUL between the parts keeps schema "ab" with table "c" apart from schema "a" with table
    // "bc".
    return rbs::upperAscii(schema) + '\0' + rbs::upperAscii(name);
}

// What xBestIndex hands xFilter: which constraints are in argv, in this order.
enum Plan : int {
    kEqual = 1,
    kLower = 2,         // rowid > or >= argv
    kLowerStrict = 4,   // >
    kUpper = 8,         // rowid < or <= argv
    kUpperStrict = 16,  // <
    kOffset = 32,       // the OFFSET SQLite will count off the rows itself
    kNoValues = 64,  // the statement uses no column: records are read without their values
    kColumnEqual = 128,  // column = argv, from the table's copy; the column is idxNum >> 8
};
constexpr int kColumnShift = 8;

// A table's rows may be numbered in 32 bits to be copied.
constexpr uint64_t kMostCopied = std::numeric_limits<uint32_t>::max();

// A cursor hands over rows one of three ways: read by its reader (`record`); from the
// table's copy (`match`, an equality on a column); or, for the rows an OFFSET will skip,
// without reading them: SQLite counts those off itself (it offers a compound's OFFSET to
// each of its arms, so the table cannot skip them for it), and a row it skips is never asked
// for a value. Those rows [phantom, phantomEnd) are known to exist (a walk passed them), and
// the reader waits at phantomEnd; asked for a value of one after all (where SQLite counts
// the offset down across the arms of a compound), the cursor reads from that row on.
struct Cursor : sqlite3_vtab_cursor {
    Table& table() { return *static_cast<Table*>(pVtab); }

    std::unique_ptr<rbs::Reader> reader;
    std::optional<rbs::TableCursor> rows;  // over reader
    std::optional<rbs::Diagnostics> diagnostics;
    std::optional<rbs::Cells> cells;
    const rbs::Record* record = nullptr;
    uint64_t end = 0;  // the first row not wanted
    bool noValues = false;
    uint64_t phantom = 0, phantomEnd = 0;
    bool endsAfterPhantoms = false;  // the table ended at phantomEnd
    const TableCopy::Entry* match = nullptr;  // from the copy: the rows [match, matchEnd)
    const TableCopy::Entry* matchEnd = nullptr;
    bool fromCopy = false;
    // The current record's values, each rendered when first asked for (SQLite may ask more
    // than once, and a value that cannot be shown is reported once), their texts in `text`.
    std::vector<rbs::SqliteValue> values;
    std::vector<bool> rendered;
    std::string text;
};

// Takes ownership of message, which must come from SQLite's allocator because SQLite frees zErrMsg
// later. The previous message is freed first so that it does not leak.
void set_error(sqlite3_vtab* vtab, char* message) {
    sqlite3_free(vtab->zErrMsg);
    vtab->zErrMsg = message;
}

// Where a cursor reads, for its damage lines: the data file and the schema.
std::string read_in(const Table& table) {
    return " (in " + table.dataPath + ", schema " + table.schema + ")";
}

// With strict=yes, the first damage the cursor's reader met, as its statement's error;
// empty when there is none.
std::string strict_failure(Cursor& cursor) {
    const Table& table = cursor.table();
    if (!table.strict || !cursor.reader || cursor.reader->damage().empty()) return {};
    return "damage (strict): " +
           rbs::describe(cursor.reader->damage().entries().front(), *table.codepage) +
           read_in(table);
}

int connect(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out,
            char** error) {
    try {
        std::vector<std::string> words;
        for (int i = 3; i < argc; ++i) words.push_back(unquote(argv[i]));
        Arguments arguments = parseArguments(words, ArgumentsOf::Table);
        auto* state = static_cast<ModuleState*>(aux);
        // A library the SQL named runs in this process: no view or trigger may reach it.
        if (!arguments.open.filterPath.empty()) sqlite3_vtab_config(db, SQLITE_VTAB_DIRECTONLY);
        settleFilter(arguments, *state);
        std::shared_ptr<const Catalog> catalog = state->attaching;
        if (!catalog || catalog->dataPath != locate(arguments).dataPath)
            catalog = scanCatalog(arguments, CatalogScan::ToTheTable);
        auto codepage = std::make_unique<rbs::Codepage>(arguments.encoding);
        std::optional<std::size_t> index;
        if (arguments.index > 0) {
            if (arguments.index <= catalog->tables.size()) index = arguments.index - 1;
        } else {
            index = catalog->tables.find(arguments.table, arguments.db);
        }
        if (!index) throw ArgumentError(arguments.db + ": no such table: " + arguments.table);
        const rbs::TableEntry* entry = &catalog->tables.entry(*index);
        if (entry->section.columns.empty()) {
            throw ArgumentError(arguments.db + ": table " + catalog->tables.name(*index) +
                                " has no columns, which an SQL table cannot have");
        }
        std::vector<std::string> columns = rbs::columnNames(entry->section, *codepage);
        const std::string schema =
            rbs::createTable("x", columns, entry->section, arguments.values, rbs::Dialect::Sqlite);
        if (const int rc = sqlite3_declare_vtab(db, schema.c_str()); rc != SQLITE_OK) {
            *error = sqlite3_mprintf("%s", sqlite3_errmsg(db));
            return rc;
        }
        auto table = std::make_unique<Table>();
        table->dataPath = catalog->dataPath;
        table->open = catalog->open;
        table->codepage = std::move(codepage);
        table->values = arguments.values;
        table->nonFinite = arguments.nonFinite;
        table->strict = arguments.strict;
        table->entry = *entry;
        table->columns = std::move(columns);
        table->state = state;
        table->key = key_of(argv[1], argv[2]);
        table->schema = argv[1];
        state->tables[table->key] = table.get();
        *out = table.release();
        return SQLITE_OK;
    } catch (...) {
        *error = message_of_current_exception();
        return SQLITE_ERROR;
    }
}

int disconnect(sqlite3_vtab* vtab) {
    auto* table = static_cast<Table*>(vtab);
    // A later connect under the same key may have replaced the entry, so it is erased only if it
    // still points to this table.
    if (auto it = table->state->tables.find(table->key);
        it != table->state->tables.end() && it->second == table)
        table->state->tables.erase(it);
    delete table;
    return SQLITE_OK;
}

// Whether an equality on a column is worth the table's copy: its right side changes from
// one lookup to the next (a join, a correlated subquery), or the column's order is made.
bool worth_copying(const Table& table, sqlite3_index_info* info, int i) {
    const auto& c = info->aConstraint[i];
    if (c.op != SQLITE_INDEX_CONSTRAINT_EQ || c.iColumn < 0) return false;
    if (table.entry.section.storedRows > kMostCopied) return false;
    // The copy's order is by bytes: an equality under another collation finds other rows.
    const char* collation = sqlite3_vtab_collation(info, i);
    if (collation != nullptr && sqlite3_stricmp(collation, "BINARY") != 0) return false;
    if (table.copy && table.copy->ordered(static_cast<std::size_t>(c.iColumn))) return true;
    sqlite3_value* constant = nullptr;
    return sqlite3_vtab_rhs_value(info, i, &constant) != SQLITE_OK;
}

int best_index(sqlite3_vtab* vtab, sqlite3_index_info* info) {
    const auto& table = *static_cast<Table*>(vtab);
    int equal = -1, lower = -1, upper = -1, offset = -1, columnEqual = -1;
    bool unhandled = false;  // a constraint SQLite tests after this table's rows come
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& c = info->aConstraint[i];
        if (c.op == SQLITE_INDEX_CONSTRAINT_LIMIT) continue;
        if (c.op == SQLITE_INDEX_CONSTRAINT_OFFSET) {
            if (c.usable) offset = i;
            continue;
        }
        if (!c.usable) continue;  // for another plan, which SQLite will weigh separately
        const bool rowid = c.iColumn == -1;
        if (columnEqual < 0 && worth_copying(table, info, i)) columnEqual = i;
        if (rowid && c.op == SQLITE_INDEX_CONSTRAINT_EQ && equal < 0)
            equal = i;
        else if (rowid &&
                 (c.op == SQLITE_INDEX_CONSTRAINT_GT || c.op == SQLITE_INDEX_CONSTRAINT_GE) &&
                 lower < 0)
            lower = i;
        else if (rowid &&
                 (c.op == SQLITE_INDEX_CONSTRAINT_LT || c.op == SQLITE_INDEX_CONSTRAINT_LE) &&
                 upper < 0)
            upper = i;
        else
            unhandled = true;
    }
    const double rows = static_cast<double>(table.entry.section.storedRows) + 1;
    int plan = 0, argument = 0;
    auto take = [&](int i, bool omit = true) {
        info->aConstraintUsage[i].argvIndex = ++argument;
        info->aConstraintUsage[i].omit = omit;  // the bound is applied exactly here
    };
    if (equal < 0 && columnEqual >= 0) {
        // SQLite tests each row the copy hands over: its keys find a superset.
        const int column = info->aConstraint[columnEqual].iColumn;
        plan = kColumnEqual | column << kColumnShift;
        take(columnEqual, false);
        const auto c = static_cast<std::size_t>(column);
        const double found =
            table.copy && table.copy->ordered(c) ? table.copy->rowsPerKey(c) : 10;
        info->estimatedRows = static_cast<sqlite3_int64>(found) + 1;
        info->estimatedCost = std::log2(rows) + found;
        if (info->colUsed == 0) plan |= kNoValues;
        info->idxNum = plan;
        return SQLITE_OK;
    }
    if (equal >= 0) {
        plan = kEqual;
        take(equal);
        unhandled = unhandled || lower >= 0 || upper >= 0;
        info->estimatedRows = 1;
        info->estimatedCost = 10;
        info->idxFlags = SQLITE_INDEX_SCAN_UNIQUE;
    } else {
        double share = 1;
        if (lower >= 0) {
            plan |= kLower;
            if (info->aConstraint[lower].op == SQLITE_INDEX_CONSTRAINT_GT) plan |= kLowerStrict;
            take(lower);
            share /= 2;
        }
        if (upper >= 0) {
            plan |= kUpper;
            if (info->aConstraint[upper].op == SQLITE_INDEX_CONSTRAINT_LT) plan |= kUpperStrict;
            take(upper);
            share /= 2;
        }
        info->estimatedRows = static_cast<sqlite3_int64>(rows * share);
        info->estimatedCost = rows * share + 10;
    }
    if (info->nOrderBy == 1 && info->aOrderBy[0].iColumn == -1 && !info->aOrderBy[0].desc)
        info->orderByConsumed = 1;
    // An OFFSET counts rows that pass every constraint: only when this table applies all of
    // them, and SQLite sorts nothing afterwards, are the first rows it hands over the ones
    // SQLite skips. SQLite skips them still (not omitted): the table only avoids reading them.
    if (offset >= 0 && !unhandled && (info->nOrderBy == 0 || info->orderByConsumed)) {
        plan |= kOffset;
        take(offset, false);
        info->estimatedCost /= 2;
    }
    if (info->colUsed == 0) plan |= kNoValues;
    info->idxNum = plan;
    return SQLITE_OK;
}

// The reader is not opened here but in filter, so a cursor that never needs a record does not
// touch the file. SQLite fills in pVtab after this returns.
int open_cursor(sqlite3_vtab*, sqlite3_vtab_cursor** out) {
    *out = new (std::nothrow) Cursor();
    return *out == nullptr ? SQLITE_NOMEM : SQLITE_OK;
}

int close_cursor(sqlite3_vtab_cursor* base) {
    auto* cursor = static_cast<Cursor*>(base);
    if (cursor->diagnostics) cursor->diagnostics->summary();
    // The damage the cursor's reader met, as the command says it (damage.h), with the
    // database and the schema it is read in.
    int rc = SQLITE_OK;
    if (cursor->reader && cursor->cells) {
        Table& table = cursor->table();
        for (const rbs::Damage& d : cursor->reader->damage().entries()) {
            std::fprintf(stderr, "rbs: damage: %s%s\n",
                         rbs::describe(d, cursor->cells->codepage()).c_str(),
                         read_in(table).c_str());
            try {
                table.state->damaged.emplace(table.dataPath, d.table);
            } catch (...) {
                rc = SQLITE_NOMEM;
            }
        }
    }
    delete cursor;
    return rc;
}

// The rows (from 0) that `rowid OP value` lets through, as [first, end).
struct Rows {
    uint64_t first = 0, end = std::numeric_limits<uint64_t>::max();
};

// Narrows rows by one comparison and never widens it, so bounds combine by calling this in turn.
// Rowids start at 1 and rows at 0: rowid > 10 gives low 11 and first 10, rowid <= 20 gives end 20,
// and together rows 10 to 19 remain. An end of 0 means no rows, and later calls keep it.
void apply_bound(Rows& rows, int op, sqlite3_value* value) {
    constexpr auto kMax = std::numeric_limits<int64_t>::max();
    // The rowids let through, inclusive, before they become rows.
    int64_t low = 1, high = kMax;
    // Text that looks like a number is converted here, so '5' takes the integer path and only
    // other text reaches the text branch.
    const int type = sqlite3_value_numeric_type(value);
    if (type == SQLITE_NULL) {
        rows.end = 0;  // a comparison with null is never true
        return;
    }
    if (type == SQLITE_TEXT || type == SQLITE_BLOB) {
        // Every number sorts before every text or blob.
        if (op != SQLITE_INDEX_CONSTRAINT_LT && op != SQLITE_INDEX_CONSTRAINT_LE) rows.end = 0;
        return;
    }
    // floor and ceiling of the value, each clamped to the rowids there are.
    auto clamp = [&](double d) -> int64_t {
        if (d < 0) return 0;
        // Tested before the cast, since converting a double beyond the int64_t range is undefined.
        if (d >= 9.2e18) return kMax;
        return static_cast<int64_t>(d);
    };
    // Fractions need both sides: for 2.5 the floor is 2 and the ceiling 3, so > and >= start at 3,
    // < and <= stop at 2, and = matches nothing because whole is false.
    int64_t floor_ = 0, ceiling = 0;
    bool whole = true;
    if (type == SQLITE_INTEGER) {
        const int64_t i = sqlite3_value_int64(value);
        floor_ = ceiling = i < 0 ? 0 : i;
        whole = i >= 0;
        if (i < 0) floor_ = -1;  // below every rowid
    } else {
        const double d = sqlite3_value_double(value);
        floor_ = d < 0 ? -1 : clamp(std::floor(d));
        ceiling = clamp(std::ceil(d));
        whole = d >= 0 && std::floor(d) == d;
    }
    switch (op) {
        case SQLITE_INDEX_CONSTRAINT_EQ:
            if (!whole) {
                rows.end = 0;
                return;
            }
            low = high = floor_;
            break;
        // The test for kMax avoids a signed overflow in floor_ + 1.
        case SQLITE_INDEX_CONSTRAINT_GT: low = floor_ == kMax ? kMax : floor_ + 1; break;
        case SQLITE_INDEX_CONSTRAINT_GE: low = ceiling; break;
        case SQLITE_INDEX_CONSTRAINT_LT: high = ceiling - 1; break;
        case SQLITE_INDEX_CONSTRAINT_LE: high = floor_; break;
    }
    if (low < 1) low = 1;
    // Also catches bounds below the first rowid: rowid = 0 gives low 1 and high 0, hence no rows.
    if (high < low) {
        rows.end = 0;
        return;
    }
    // low is inclusive and counts from 1, so it drops by one to become a row; high needs no change
    // because end is exclusive. A high of kMax leaves end as it was.
    rows.first = std::max(rows.first, static_cast<uint64_t>(low - 1));
    if (high != kMax) rows.end = std::min(rows.end, static_cast<uint64_t>(high));
}

// Reads the next record wanted, or leaves the cursor at its end.
void advance(Cursor& cursor) {
    cursor.record = nullptr;
    if (cursor.reader->rowsRead() >= cursor.end) return;
    Table& table = cursor.table();
    cursor.record = cursor.rows->next();
    cursor.rendered.assign(table.columns.size(), false);
    cursor.values.resize(table.columns.size());
    cursor.text.clear();
}

void open_reader(Cursor& cursor) {
    if (cursor.reader) return;
    Table& table = cursor.table();
    cursor.reader = std::make_unique<rbs::Reader>(table.dataPath, table.open);
    cursor.rows.emplace(*cursor.reader, table.entry, table.places);
    cursor.diagnostics.emplace(*table.codepage);
    cursor.cells.emplace(*table.codepage, table.values, *cursor.diagnostics,
                         cursor.reader->damage(), table.nonFinite);
}

// Puts the cursor before record `row`, passing the records before it without their values
// and keeping places on the way (table_cursor.h); false when the table ends first, the reader
// then after its last record (rowsRead(): the records there are). The records from `row` on
// carry their values unless the plan reads none.
bool walk_to(Cursor& cursor, uint64_t row) {
    const uint64_t stored = cursor.table().entry.section.storedRows;
    cursor.rows->deliverValues(!cursor.noValues);
    if (row < stored) return cursor.rows->seek(row);
    // At or past the stored count: to the end of the records there are.
    if (stored > 0 && cursor.rows->seek(stored - 1)) cursor.rows->next();
    return false;
}

// Reads records from `row` on: the rows before it that the cursor skipped were not all
// skipped by SQLite.
void read_from(Cursor& cursor, uint64_t row) {
    cursor.phantom = cursor.phantomEnd = 0;
    cursor.record = nullptr;
    if (!walk_to(cursor, row)) return;
    advance(cursor);
}

// Every row of the table into its copy, read by this cursor (which names the damage it met).
void make_copy(Cursor& cursor) {
    Table& table = cursor.table();
    auto copy = std::make_unique<TableCopy>(table.columns.size());
    cursor.rows->deliverValues(true);
    if (table.entry.section.storedRows > 0 && cursor.rows->seek(0)) {
        cursor.end = std::numeric_limits<uint64_t>::max();
        for (advance(cursor); cursor.record != nullptr; advance(cursor)) {
            for (std::size_t c = 0; c < table.columns.size(); ++c)
                cursor.values[c] = rbs::sqliteValue(*cursor.cells, *cursor.record, c, cursor.text);
            copy->append(cursor.values, cursor.text);
        }
    }
    table.copy = std::move(copy);
}

// The key SQLite's value is looked up by in a copy; none for a value nothing equals.
std::optional<Key> key_of(sqlite3_value* value) {
    switch (sqlite3_value_type(value)) {
        case SQLITE_INTEGER: return numberKey(static_cast<double>(sqlite3_value_int64(value)));
        case SQLITE_FLOAT: return numberKey(sqlite3_value_double(value));
        case SQLITE_TEXT:
            return textKey(std::string_view(reinterpret_cast<const char*>(sqlite3_value_text(value)),
                                            static_cast<std::size_t>(sqlite3_value_bytes(value))));
        default: return std::nullopt;  // null; a blob, which equals no number or text
    }
}

void filter_from_copy(Cursor& cursor, std::size_t column, sqlite3_value* value) {
    Table& table = cursor.table();
    cursor.fromCopy = true;
    cursor.match = cursor.matchEnd = nullptr;
    const std::optional<Key> key = key_of(value);
    if (!key) return;
    if (!table.copy) {
        open_reader(cursor);
        make_copy(cursor);
        cursor.record = nullptr;
    }
    std::tie(cursor.match, cursor.matchEnd) = table.copy->lookUp(column, *key);
}

int filter(sqlite3_vtab_cursor* base, int plan, const char*, int argc, sqlite3_value** argv) {
    auto& cursor = *static_cast<Cursor*>(base);
    Table& table = cursor.table();
    try {
        cursor.record = nullptr;
        cursor.phantom = cursor.phantomEnd = 0;
        cursor.endsAfterPhantoms = false;
        cursor.fromCopy = false;
        cursor.noValues = (plan & kNoValues) != 0;
        if (plan & kColumnEqual) {
            filter_from_copy(cursor, static_cast<std::size_t>(plan >> kColumnShift),
                             argc > 0 ? argv[0] : nullptr);
            return SQLITE_OK;
        }
        Rows rows;
        int next = 0;
        auto argument = [&]() { return next < argc ? argv[next++] : nullptr; };
        if (plan & kEqual) apply_bound(rows, SQLITE_INDEX_CONSTRAINT_EQ, argument());
        if (plan & kLower) {
            apply_bound(
                rows, plan & kLowerStrict ? SQLITE_INDEX_CONSTRAINT_GT : SQLITE_INDEX_CONSTRAINT_GE,
                argument());
        }
        if (plan & kUpper) {
            apply_bound(
                rows, plan & kUpperStrict ? SQLITE_INDEX_CONSTRAINT_LT : SQLITE_INDEX_CONSTRAINT_LE,
                argument());
        }
        // The rows SQLite will skip, which the cursor passes without reading their values.
        uint64_t skipped = 0;
        if (plan & kOffset) {
            const sqlite3_int64 n = sqlite3_value_int64(argument());
            if (n > 0) skipped = std::min(static_cast<uint64_t>(n), rows.end - rows.first);
        }
        cursor.end = rows.end;
        // Past the stored row count there is nothing, and nothing to read (table_cursor.h);
        // short of it, a table with fewer records than stored meets its damage where the walk
        // finds them missing, for the cursor to name.
        if (rows.first >= rows.end || rows.first >= table.entry.section.storedRows)
            return SQLITE_OK;
        open_reader(cursor);
        const bool reached = walk_to(cursor, rows.first + skipped);
        // The rows the walk passed exist: they are the phantoms.
        cursor.phantom = rows.first;
        cursor.phantomEnd = std::max(rows.first, cursor.reader->rowsRead());
        if (!reached)
            cursor.endsAfterPhantoms = true;
        else if (cursor.phantom == cursor.phantomEnd)
            advance(cursor);
        if (const std::string why = strict_failure(cursor); !why.empty())
            throw std::runtime_error(why);
        return SQLITE_OK;
    } catch (...) {
        cursor.record = nullptr;
        cursor.phantom = cursor.phantomEnd = 0;
        cursor.fromCopy = false;
        set_error(base->pVtab, message_of_current_exception());
        return SQLITE_ERROR;
    }
}

bool at_phantom(const Cursor& cursor) { return cursor.phantom < cursor.phantomEnd; }

int next(sqlite3_vtab_cursor* base) {
    auto& cursor = *static_cast<Cursor*>(base);
    try {
        if (cursor.fromCopy) {
            ++cursor.match;
        } else if (at_phantom(cursor)) {
            if (++cursor.phantom == cursor.phantomEnd) {
                cursor.phantom = cursor.phantomEnd = 0;
                if (!cursor.endsAfterPhantoms) advance(cursor);
            }
        } else {
            advance(cursor);
        }
        if (const std::string why = strict_failure(cursor); !why.empty())
            throw std::runtime_error(why);
        return SQLITE_OK;
    } catch (...) {
        cursor.record = nullptr;
        cursor.phantom = cursor.phantomEnd = 0;
        cursor.fromCopy = false;
        set_error(base->pVtab, message_of_current_exception());
        return SQLITE_ERROR;
    }
}

int eof(sqlite3_vtab_cursor* base) {
    const auto& cursor = *static_cast<Cursor*>(base);
    if (cursor.fromCopy) return cursor.match == cursor.matchEnd;
    return !at_phantom(cursor) && cursor.record == nullptr;
}

void result_copied(Cursor& cursor, sqlite3_context* context, std::size_t c) {
    const TableCopy& copy = *cursor.table().copy;
    const CopyValue& value = copy.value(cursor.match->row, c);
    switch (value.how) {
        case rbs::SqliteValue::Null: sqlite3_result_null(context); break;
        case rbs::SqliteValue::Integer: sqlite3_result_int64(context, value.integer); break;
        case rbs::SqliteValue::Real: sqlite3_result_double(context, value.real); break;
        case rbs::SqliteValue::Text: {
            const std::string_view text = copy.text(value);
            sqlite3_result_text(context, text.data(), static_cast<int>(text.size()),
                                SQLITE_STATIC);
            break;
        }
    }
}

int column(sqlite3_vtab_cursor* base, sqlite3_context* context, int i) {
    auto& cursor = *static_cast<Cursor*>(base);
    const auto c = static_cast<std::size_t>(i);
    if (cursor.fromCopy) {
        result_copied(cursor, context, c);
        return SQLITE_OK;
    }
    std::string why;
    try {
        if (at_phantom(cursor)) read_from(cursor, cursor.phantom);
        if (cursor.record == nullptr) {  // the walk back found less than before
            sqlite3_result_null(context);
            return SQLITE_OK;
        }
        if (!cursor.rendered[c]) {
            cursor.values[c] = rbs::sqliteValue(*cursor.cells, *cursor.record, c, cursor.text);
            cursor.rendered[c] = true;
        }
        why = strict_failure(cursor);
    } catch (...) {
        set_error(base->pVtab, message_of_current_exception());
        return SQLITE_ERROR;
    }
    if (!why.empty()) {
        sqlite3_result_error(context, why.c_str(), -1);
        return SQLITE_ERROR;
    }
    const rbs::SqliteValue& value = cursor.values[c];
    switch (value.how) {
        case rbs::SqliteValue::Null: sqlite3_result_null(context); break;
        case rbs::SqliteValue::Integer: sqlite3_result_int64(context, value.integer); break;
        case rbs::SqliteValue::Real: sqlite3_result_double(context, value.real); break;
        case rbs::SqliteValue::Text:
            sqlite3_result_text(context, cursor.text.data() + value.offset,
                                static_cast<int>(value.size), SQLITE_TRANSIENT);
            break;
    }
    return SQLITE_OK;
}

int rowid(sqlite3_vtab_cursor* base, sqlite3_int64* out) {
    const auto& cursor = *static_cast<Cursor*>(base);
    const uint64_t row = cursor.fromCopy     ? cursor.match->row
                         : at_phantom(cursor) ? cursor.phantom
                                              : cursor.record->row;
    *out = static_cast<sqlite3_int64>(row + 1);
    return SQLITE_OK;
}

// Gives INSERT, UPDATE and DELETE a message of the module's own; nothing is written.
int update(sqlite3_vtab* vtab, int, sqlite3_value**, sqlite3_int64*) {
    set_error(vtab, sqlite3_mprintf("R:BASE tables are read-only"));
    return SQLITE_READONLY;
}

// xCreate and xConnect share a function, as do xDisconnect and xDestroy: dropping the virtual
// table frees the Table and leaves the database file alone.
const sqlite3_module kModule = {
    /* iVersion */ 1,
    /* xCreate */ connect,
    /* xConnect */ connect,
    /* xBestIndex */ best_index,
    /* xDisconnect */ disconnect,
    /* xDestroy */ disconnect,
    /* xOpen */ open_cursor,
    /* xClose */ close_cursor,
    /* xFilter */ filter,
    /* xNext */ next,
    /* xEof */ eof,
    /* xColumn */ column,
    /* xRowid */ rowid,
    /* xUpdate */ update,
    /* xBegin */ nullptr,
    /* xSync */ nullptr,
    /* xCommit */ nullptr,
    /* xRollback */ nullptr,
    /* xFindFunction */ nullptr,
    /* xRename */ nullptr,
    /* xSavepoint */ nullptr,
    /* xRelease */ nullptr,
    /* xRollbackTo */ nullptr,
    /* xShadowName */ nullptr,
};

// Answers from the tables connected at the moment, with schema, table and column names compared
// ignoring ASCII case. An unknown table or column gives null, not an error, and a null argument is
// looked up as an empty name.
void column_type(sqlite3_context* context, int argc, sqlite3_value** argv) {
    const auto& state = *static_cast<const ModuleState*>(sqlite3_user_data(context));
    auto text = [&](int i) {
        const auto* t = i < argc ? sqlite3_value_text(argv[i]) : nullptr;
        return std::string_view(t ? reinterpret_cast<const char*>(t) : "");
    };
    std::map<std::string, const Table*>::const_iterator it;
    try {
        it = state.tables.find(key_of(text(0), text(1)));
    } catch (...) {
        sqlite3_result_error_nomem(context);
        return;
    }
    if (it == state.tables.end()) return;  // null
    const Table& table = *it->second;
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
        if (rbs::equalIgnoringAsciiCase(table.columns[c], text(2))) {
            // SQLITE_STATIC means SQLite keeps the pointer without copying, so columnTypeName must
            // return text that outlives the call.
            sqlite3_result_text(context, rbs::columnTypeName(table.entry.section.columns[c].type),
                                -1, SQLITE_STATIC);
            return;
        }
    }
}

// Damage is entered when a cursor closes, so a scan still running is not yet counted.
void damaged(sqlite3_context* context, int, sqlite3_value**) {
    const auto& state = *static_cast<const ModuleState*>(sqlite3_user_data(context));
    sqlite3_result_int64(context, static_cast<sqlite3_int64>(state.damaged.size()));
}

}  // namespace

int createModule(sqlite3* db, ModuleState* state) {
    int rc = sqlite3_create_function_v2(db, "rbs_column_type", 3, SQLITE_UTF8, state,
                                        column_type, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(db, "rbs_damaged", 0, SQLITE_UTF8, state, damaged,
                                        nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        // The functions are registered without a destructor, so until the module is registered the
        // state has to be freed here.
        delete state;
        return rc;
    }
    // From here SQLite owns the state: it calls this destructor when the module goes away and also
    // when the registration fails, so a delete after this call would free it twice.
    return sqlite3_create_module_v2(db, "rbs", &kModule, state,
                                    [](void* p) { delete static_cast<ModuleState*>(p); });
}

}  // namespace rbs::sqlite

// SPDX-License-Identifier: MIT
// attach.cpp - see attach.h.
#include "attach.h"

#include "codepage.h"
#include "sql_text.h"
#include "table_names.h"
#include "value_text.h"

// Implements the SQL function rbs_attach by running one CREATE VIRTUAL TABLE per table of a
// database on the calling connection. The catalog is scanned once and parked in
// ModuleState::attaching, where the module's connect, called from inside each sqlite3_exec, picks
// it up instead of scanning again. An exception on the way becomes the SQL function's error.
SQLITE_EXTENSION_INIT3

namespace rbs::sqlite {

namespace {

std::string literal(const std::string& text) {
    std::string out;
    rbs::appendStringLiteral(out, text, rbs::Dialect::Sqlite);
    return out;
}

std::string qualified(const std::string& schema, const std::string& name) {
    std::string out;
    rbs::appendIdentifier(out, schema, rbs::Dialect::Sqlite);
    out += '.';
    rbs::appendIdentifier(out, name, rbs::Dialect::Sqlite);
    return out;
}

// Whether the schema holds a table, view or index of that name (SQLite compares names
// ignoring ASCII case); false when it cannot tell (no such schema: CREATE says so).
bool taken(sqlite3* db, const std::string& schema, const std::string& name) {
    std::string sql = "SELECT 1 FROM ";
    rbs::appendIdentifier(sql, schema, rbs::Dialect::Sqlite);
    sql += ".sqlite_schema WHERE type IN ('table', 'view', 'index') AND name = ? COLLATE NOCASE";
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return false;
    }
    sqlite3_bind_text(statement, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    const bool found = sqlite3_step(statement) == SQLITE_ROW;
    sqlite3_finalize(statement);
    return found;
}

// The tables made so far go again, unless the attach got to its end.
struct Made {
    explicit Made(sqlite3* db) : db(db) {}
    ~Made() {
        for (auto it = tables.rbegin(); it != tables.rend(); ++it)
            sqlite3_exec(db, ("DROP TABLE " + *it).c_str(), nullptr, nullptr, nullptr);
    }
    sqlite3* db;
    std::vector<std::string> tables;  // qualified
};

// Clears the connection's catalog however the attach ends.
struct Attaching {
    // While this object lives, a nested connect for the same data file uses the parked catalog;
    // left set, it would also serve later CREATE statements, after the file may have changed.
    Attaching(ModuleState& state, std::shared_ptr<const Catalog> catalog) : state(state) {
        state.attaching = std::move(catalog);
    }
    ~Attaching() { state.attaching.reset(); }
    ModuleState& state;
};

void attach(sqlite3_context* context, int argc, sqlite3_value** argv) {
    auto& state = *static_cast<ModuleState*>(sqlite3_user_data(context));
    sqlite3* db = sqlite3_context_db_handle(context);
    try {
        std::vector<std::string> words;
        for (int i = 0; i < argc; ++i) {
            const auto* text = sqlite3_value_text(argv[i]);
            words.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
        }
        Arguments arguments = parseArguments(words, ArgumentsOf::Attach);
        settleFilter(arguments, state);
        const Attaching attaching(state, scanCatalog(arguments, CatalogScan::Whole));
        const Catalog& catalog = *state.attaching;
        const rbs::Codepage codepage(arguments.encoding);
        rbs::Diagnostics diagnostics(codepage);

        std::string options;
        for (const auto& [name, value] : arguments.options)
            options += ", " + literal(name + "=" + value);

        // Every table or none: a name the schema holds already is found before any is made,
        // and a table that cannot be made takes the ones made before it away again.
        std::vector<std::size_t> planned;
        std::string clashes;
        for (std::size_t i = 0; i < catalog.tables.size(); ++i) {
            const rbs::Section& section = catalog.tables.entry(i).section;
            if (section.columns.empty()) {
                diagnostics.report(rbs::Diagnostics::NoColumns, section);
                continue;
            }
            planned.push_back(i);
            if (taken(db, arguments.schema, catalog.tables.name(i)))
                clashes += (clashes.empty() ? "" : ", ") + catalog.tables.name(i);
        }
        if (!clashes.empty()) {
            throw ArgumentError(arguments.schema + " already holds " + clashes + ": no table of " +
                                arguments.db + " attached (schema=NAME puts them elsewhere)");
        }
        Made made(db);
        for (const std::size_t i : planned) {
            // Under its output name, which finds it again however the catalog repeats names,
            // and the data file as opened (absolute), so that the table reads the same
            // database from any folder, also from a saved SQLite file.
            const std::string& name = catalog.tables.name(i);
            const std::string sql = "CREATE VIRTUAL TABLE " + qualified(arguments.schema, name) +
                                    " USING rbs(" + literal(catalog.dataPath) + ", " +
                                    literal(name) + options + ")";
            char* error = nullptr;
            if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
                const std::string message = error ? error : sqlite3_errmsg(db);
                sqlite3_free(error);
                throw ArgumentError(message + "; no table of " + arguments.db + " attached");
            }
            made.tables.push_back(qualified(arguments.schema, name));
        }
        const auto count = static_cast<int>(made.tables.size());
        made.tables.clear();
        diagnostics.summary();
        sqlite3_result_int(context, count);
    } catch (const std::exception& e) {
        sqlite3_result_error(context, e.what(), -1);
    }
}

}  // namespace

int createAttachFunction(sqlite3* db, ModuleState* state) {
    // Not from a view or trigger: it creates tables and opens files the SQL names.
    return sqlite3_create_function_v2(db, "rbs_attach", -1, SQLITE_UTF8 | SQLITE_DIRECTONLY, state,
                                      attach, nullptr, nullptr, nullptr);
}

}  // namespace rbs::sqlite

// SPDX-License-Identifier: MIT
// attach.cpp - see attach.h.
#include "attach.h"

#include "codepage.h"
#include "sql_text.h"
#include "table_names.h"
#include "value_text.h"

SQLITE_EXTENSION_INIT3

namespace rbs::sqlite {

namespace {

std::string literal(const std::string& text) {
    std::string out;
    rbs::appendStringLiteral(out, text, rbs::Dialect::Sqlite);
    return out;
}

// Clears the connection's catalog however the attach ends.
struct Attaching {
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
        const Arguments arguments = parseArguments(words, true);
        const Attaching attaching(state, scanCatalog(arguments, true));
        const Catalog& catalog = *state.attaching;
        const rbs::Codepage codepage(arguments.encoding);
        rbs::Diagnostics diagnostics(codepage);

        std::string options;
        for (const auto& [name, value] : arguments.options)
            options += ", " + literal(name + "=" + value);

        int made = 0;
        for (std::size_t i = 0; i < catalog.tables.size(); ++i) {
            const rbs::Section& section = catalog.tables.entry(i).section;
            if (section.columns.empty()) {
                diagnostics.report(rbs::Diagnostics::NoColumns, section);
                continue;
            }
            // Under its output name, which finds it again however the catalog repeats names.
            const std::string& name = catalog.tables.name(i);
            std::string sql = "CREATE VIRTUAL TABLE ";
            rbs::appendIdentifier(sql, arguments.schema, rbs::Dialect::Sqlite);
            sql += '.';
            rbs::appendIdentifier(sql, name, rbs::Dialect::Sqlite);
            // The data file as opened (absolute), so that the table reads the same database
            // from any folder, also from a saved SQLite file.
            sql += " USING rbs(" + literal(catalog.dataPath) + ", " + literal(name) + options + ")";
            char* error = nullptr;
            if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
                const std::string message = error ? error : sqlite3_errmsg(db);
                sqlite3_free(error);
                throw ArgumentError(message);
            }
            ++made;
        }
        diagnostics.summary();
        sqlite3_result_int(context, made);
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

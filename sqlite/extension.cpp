// SPDX-License-Identifier: MIT
// extension.cpp - see extension.h.
#include "extension.h"

#include <sqlite3ext.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "attach.h"
#include "table.h"

SQLITE_EXTENSION_INIT1

extern "C" int rbs_sqlite_init(sqlite3* db, char** error, const sqlite3_api_routines* api,
                               const RbsSqliteSettings* settings) {
    SQLITE_EXTENSION_INIT2(api);
    auto* state = new (std::nothrow) rbs::sqlite::ModuleState();
    if (state == nullptr) return SQLITE_NOMEM;
    try {
        if (settings->filter != nullptr) state->filter = settings->filter;
    } catch (...) {
        delete state;
        return SQLITE_NOMEM;
    }
    state->sqlNamesFilter = settings->sqlNamesFilter != 0;
    // The module owns the state, also when its registration fails.
    int rc = rbs::sqlite::createModule(db, state);
    if (rc == SQLITE_OK) rc = rbs::sqlite::createAttachFunction(db, state);
    if (rc != SQLITE_OK) *error = sqlite3_mprintf("rbs: %s", sqlite3_errmsg(db));
    return rc;
}

extern "C" int sqlite3_rbs_init(sqlite3* db, char** error, const sqlite3_api_routines* api) {
    const char* allow = std::getenv("RBS_SQLITE_ALLOW_FILTER");
    const RbsSqliteSettings settings{nullptr, allow != nullptr && std::strcmp(allow, "1") == 0};
    return rbs_sqlite_init(db, error, api, &settings);
}

// SPDX-License-Identifier: MIT
// database.cpp - see database.h.
#include "host/database.h"

namespace testhost {

rbs::writer::Files add_database(MemFs& fs, const rbs::writer::Database& db, const std::string& stem,
                                const std::string& ext) {
    rbs::writer::Files files = rbs::writer::build(db);
    // The dot is added here, so ext comes without one: DB and RBF give DB1.RBF and DB2.RBF. add
    // takes the bytes by value, so the returned files stay whole.
    fs.add(stem + "1." + ext, files.structure);
    fs.add(stem + "2." + ext, files.data);
    return files;
}

rbs::writer::Table table(const std::string& name, std::vector<rbs::writer::Column> columns) {
    rbs::writer::Table t;
    t.name = name;
    // columns is this function's own by-value parameter, so moving from it leaves a vector the
    // caller passed as an lvalue intact.
    t.columns = std::move(columns);
    return t;
}

}  // namespace testhost

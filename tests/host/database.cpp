// SPDX-License-Identifier: MIT
// database.cpp - see database.h.
#include "host/database.h"

namespace testhost {

// Turns one database description into the pair of files an open needs, telling them apart by the
// digit after the stem: DB with RBF gives DB1.RBF and DB2.RBF.
rbsw::Files add_database(MemFs& fs, const rbsw::Database& db, const std::string& stem,
                         const std::string& ext) {
    rbsw::Files files = rbsw::build(db);
    fs.add(stem + "1." + ext, files.structure);
    fs.add(stem + "2." + ext, files.data);
    return files;
}

rbsw::Table table(const std::string& name, std::vector<rbsw::Column> columns) {
    rbsw::Table t;
    t.name = name;
    t.columns = std::move(columns);
    return t;
}

}  // namespace testhost

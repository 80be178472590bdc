// SPDX-License-Identifier: MIT
// database.h - writer-made databases in the test host's files.
#ifndef RBS_TESTS_HOST_DATABASE_H
#define RBS_TESTS_HOST_DATABASE_H

#include <string>

#include "host/mem_fs.h"
#include "rbs_writer.h"

namespace testhost {

// Builds db and adds its structure and data files to fs as <stem>1.<ext> and <stem>2.<ext>
// (stem may carry a directory). Returns what the writer laid out.
rbs::writer::Files add_database(MemFs& fs, const rbs::writer::Database& db,
                                const std::string& stem = "DB", const std::string& ext = "RBF");

// A table of the given columns with no records.
rbs::writer::Table table(const std::string& name,
                         std::vector<rbs::writer::Column> columns = {{"ID", 1, 4}});

}  // namespace testhost

#endif  // RBS_TESTS_HOST_DATABASE_H

// SPDX-License-Identifier: MIT
// reference_db.h - the fixed database that the single-file fuzz targets pair their input with.
//
// fuzz_structure reads its input as the structure file beside this database's data file, and
// fuzz_data its input as the data file beside this database's structure file. The database
// has every column type (the codes 1 to 8, a negative code and one outside them), text of odd
// and wide widths, notes long enough for several segments, null values, dead records, an
// empty table, an entry to pass over and the system tables, so that either half alone leads
// the reader through every decoder.
#ifndef RBS_FUZZ_REFERENCE_DB_H
#define RBS_FUZZ_REFERENCE_DB_H

#include "rbs_writer.h"

namespace rbs::fuzz {

rbs::writer::Database reference_database();
// reference_database() as the writer lays it out, built once.
const rbs::writer::Files& reference_files();

}  // namespace rbs::fuzz

#endif  // RBS_FUZZ_REFERENCE_DB_H

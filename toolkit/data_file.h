// SPDX-License-Identifier: MIT
// data_file.h - the data file for whatever name of a database a user has at hand.
//
// A user names a database by any of its files or by its name alone; every host takes the
// same names, resolved here once, before the filter is given the data file:
//   - the data file itself (digit 2, five characters from the end: names.h);
//   - the structure file (1) or the third file (3): the data file is looked for beside it,
//     exact name first, else ignoring ASCII case;
//   - the database's name without digit and extension: DIR/SALES finds DIR/SALES2.RBF or
//     SALES2.RBS, in any case.
// A file name that is not there is taken in any case, as files copied from DOS change it. A
// file that exists and fits none of these is given to the filter as it is, which refuses it
// if it is not a data file.
#ifndef RBS_TOOLKIT_DATA_FILE_H
#define RBS_TOOLKIT_DATA_FILE_H

#include <string>

namespace rbs {

// Throws Error: NoSuchFile, Unreadable (a directory or device), Ambiguous (a name that two
// data files fit).
std::string resolveDataFile(const std::string& db);
// The data file as a host that reads it again later keeps it: resolveDataFile's, made
// absolute, so that a change of the working folder (os.chdir, the sqlite3 shell's .cd) does
// not make the name another database's. A path whose absolute form does not fit the
// filter's name room stays as it was found. Throws as resolveDataFile.
std::string openedDataFile(const std::string& db);

}  // namespace rbs

#endif  // RBS_TOOLKIT_DATA_FILE_H

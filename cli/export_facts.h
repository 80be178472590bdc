// SPDX-License-Identifier: MIT
// export_facts.h - what a document says of the export that made it (the xlsx workbook's
// properties, the html page's header): the database's name and path, the export time, the
// rbs version and the code page, made once by one rule for every format.
#ifndef RBS_CLI_EXPORT_FACTS_H
#define RBS_CLI_EXPORT_FACTS_H

#include <ctime>
#include <string>

#include "codepage.h"

namespace rbs::cli {

struct ExportFacts {
    std::string title;     // the database's name, without folder and extension
    std::string source;    // its path, absolute
    std::time_t when = 0;  // the export's time: SOURCE_DATE_EPOCH when set (files made
                           // again byte for byte), else now
    std::string time;      // `when` in UTC, ISO 8601: 2027-01-02T17:55:24Z
    std::string version;   // rbs's
    std::string codepage;  // the text's, as --encoding named it
};

// database: as named (any of its names); "" for none, whose title is "rbs export".
ExportFacts exportFacts(const std::string& database, const rbs::Codepage& codepage);

}  // namespace rbs::cli

#endif  // RBS_CLI_EXPORT_FACTS_H

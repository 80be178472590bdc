// SPDX-License-Identifier: MIT
// xlsx_writer.h - the xlsx export: one workbook per database, a worksheet per table, written
// through libxlsxwriter (opened on the first export, xlsx_library.h) in its constant-memory
// mode (each row goes to disk as it is done, so memory stays flat however many rows a table
// has).
//
// Cells are typed, from the values the toolkit renders (value_text.h): integers, reals and doubles
// are numbers (libxlsxwriter writes 16 significant digits: every real, and a double but for its
// last bit where it needs 17); money is a number with as many decimals in its number format as the
// money scale (a packed decimal keeps at most 14 significant digits, which a spreadsheet number
// holds exactly); dates are date cells (yyyy-mm-dd), except those before 1900-03-01, which are
// their ISO text, reported: a spreadsheet has no dates before 1900, and Excel (which counts a 29
// February 1900) and LibreOffice read the day numbers of January and February 1900 a day apart;
// times are time cells ([hh]:mm:ss, so that 86400 seconds shows as 24:00:00); text and
// notes are strings, never read as a number or a formula; a null, and an empty text, is an
// empty cell. `--dates raw` gives the day numbers as numbers, `--date-format` the dates as
// text.
//
// Every sheet starts with a bold header row of the column names, frozen, with an autofilter
// over the table; column widths come from the field definitions' display widths. A table
// longer than a worksheet goes on in further sheets, each with its header (reported).
#ifndef RBS_CLI_XLSX_WRITER_H
#define RBS_CLI_XLSX_WRITER_H

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "writers.h"

namespace rbscli {

// Worksheet names as a spreadsheet takes them: none of []:*?/\ (each becomes '_'), no
// apostrophe first or last, not "History" (which Excel reserves), at most 31 characters,
// and unique under case folding (case_fold.h), as Excel compares them; a name given out
// before gets " (2)", " (3)"..., as a spreadsheet names a copy of a sheet.
class SheetNames {
public:
    static constexpr std::size_t kMaxLength = 31;  // characters
    std::string take(const std::string& name);

private:
    std::set<std::string> used_;  // folded
};

// Whether this build has libxlsxwriter.
bool haveXlsx();
// Opens libxlsxwriter when this build has it (xlsx_library.h): Failure (kExitUsage) naming
// the library and its package when it cannot be opened.
void openXlsx();

// Rows below the header of one worksheet: a worksheet holds 1,048,576 rows.
constexpr uint32_t kSheetRows = 1048575;

// Creates the workbook at path (a new temporary file; written by finish()). Failure on any
// libxlsxwriter error, naming target.
std::unique_ptr<Writer> makeXlsxWriter(Cells& cells, Diagnostics& diagnostics,
                                       const std::string& path, const std::string& target,
                                       uint32_t sheetRows = kSheetRows);

}  // namespace rbscli

#endif  // RBS_CLI_XLSX_WRITER_H

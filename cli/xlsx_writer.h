// SPDX-License-Identifier: MIT
// xlsx_writer.h - the xlsx export: one workbook per database, a worksheet per table, written
// as its rows come: each sheet's XML is deflated straight into the workbook's zip
// (zip_writer.h), so memory stays flat however many rows and tables there are, and no
// temporary file is made. The parts that need the whole export (the workbook's list of
// sheets, the contents sheet, the document properties) are written at the end; cells are
// inline strings and numbers, so there is no shared-strings table to hold.
//
// Cells are typed, from the values the toolkit renders (value_text.h): integers, reals and
// doubles are numbers, written as the shortest text that reads back to the same double (17
// significant digits where it needs them, so that the largest and the smallest doubles stay
// themselves); money is a number with as many decimals in its number format as the money
// scale (a packed decimal keeps at most 14 significant digits, which a spreadsheet number
// holds exactly); dates are date cells (yyyy-mm-dd), except those before 1900-03-01, which
// are their ISO text, reported: a spreadsheet has no dates before 1900, and Excel (which
// counts a 29 February 1900) and LibreOffice read the day numbers of January and February
// 1900 a day apart; times are time cells ([hh]:mm:ss, so that 86400 seconds shows as
// 24:00:00); text and notes are strings, never read as a number or a formula; a null, and an
// empty text, is an empty cell. `--dates raw` gives the day numbers as numbers,
// `--date-format` the dates as text.
//
// Text as a spreadsheet holds it: a line break in a cell is LF, as Excel makes one (Alt+Enter)
// and LibreOffice reads it, so CRLF and a lone CR (DOS notes) become LF; a control character
// is written as its _xHHHH_ escape, which readers turn back into the character (and text that
// holds such a sequence itself has its underscore escaped as _x005F_), so nothing is lost,
// NUL included; a text longer than a cell holds (32,767 characters, counted as the reader
// counts them, in UTF-16 units, after the escapes are undone) is cut there and reported with
// table, row and column. A text that has a line break, or is wider than its column, wraps.
//
// Every table's sheet starts with a bold header row of the column names, frozen, with an
// autofilter over the table, and prints landscape, one page wide, the header row on every
// page; column widths come from the field definitions' display widths. A table longer than a
// worksheet goes on in further sheets, each with its header (reported). The first sheet,
// "Contents", lists per table its name in the export, its sheets (linked), the rows stored
// and read, what was reported of it (the reader's damage, the values changed for the
// spreadsheet) and its columns with their kinds and widths; the document properties hold
// the title (the database's name), the source (its path), the export time (UTC; the
// SOURCE_DATE_EPOCH of the environment when set, for reproducible files), the rbs version and
// the code page. The same export gives the same bytes on every platform.
#ifndef RBS_CLI_XLSX_WRITER_H
#define RBS_CLI_XLSX_WRITER_H

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "writers.h"

namespace rbs::cli {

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

// Whether this build has the xlsx export (it needs zlib).
bool haveXlsx();

// Rows below the header of one worksheet: a worksheet holds 1,048,576 rows.
constexpr uint32_t kSheetRows = 1048575;
// Characters of one cell, counted in UTF-16 units.
constexpr std::size_t kCellCharacters = 32767;

// Creates the workbook at path (a new temporary file; completed by finish()); source is the
// database as named, for the document's title and properties. Failure (kExitOutputFailed)
// naming target on any error.
std::unique_ptr<Writer> makeXlsxWriter(Cells& cells, Diagnostics& diagnostics,
                                       const std::string& path, const std::string& target,
                                       const std::string& source = "",
                                       uint32_t sheetRows = kSheetRows);

}  // namespace rbs::cli

#endif  // RBS_CLI_XLSX_WRITER_H

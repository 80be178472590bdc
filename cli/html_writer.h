// SPDX-License-Identifier: MIT
// html_writer.h - the html export: one self-contained HTML5 document per database, to keep
// beside it and open in any browser. Nothing is fetched: the style sheet and the script are
// in the file, which is UTF-8 and declares it.
//
// The page, in the document's order (nothing is moved by CSS): a header that says where the
// database is, its code page, when it was exported and by which rbs; the contents; a section
// per table; a footer of what was read; the script.
//
// The contents are written before the first table, from what the catalog says of each
// (Writer::contents): its name (a link to its section), its columns with their kinds and
// widths, its rows stored, and a state cell that links to the table's own line of what was
// read. What is known only at a table's end is said at its end, in that line: the rows read
// against those stored, the damage the reader found in it (damage.h, described) and the values
// reported. The footer says the whole read (tables, rows, the damage of no table on the page,
// such as a catalog cut short, and a table listed but never reached). The script copies each
// table's line into its state cell and the footer's sentence into the contents' status line
// (role=status), a change made once, in cells whose place is kept, so that nothing on the page
// moves. A writer not told the tables (a query's result) lists the one it is given.
//
// Each table is a section with an HTML <table> (its <caption> the table's name, a link back to
// the contents): a header row of the column names (<th scope=col>) that stays in view while
// its rows scroll, then the rows, each value the text the toolkit renders (value_text.h),
// escaped so that no value is ever read as markup; numbers, money, dates and times aligned
// right as their field definitions say, and never broken inside, notes with their line breaks
// and blanks. A control character, which an HTML document cannot hold, is shown as its
// picture (U+2400 + code). A table of no columns has no header row and no rows (a row holds
// at least one cell): its line says how many were read.
//
// Big tables stay usable: the first kPage rows of a table are its first <tbody>, the rest a
// second one that the style sheet hides until the script has taken over; the script then
// shows a page at a time, with a filter box, page buttons and a status line that screen
// readers announce (role=status, given once its first text is set, so that only the reader's
// paging and filtering are announced), in a bar whose place is kept from the start, and sorts
// by a column when its name is clicked. With scripts off a <noscript> style shows every row,
// in one plain table, without the bar. Printed, every row laid out prints, the header row
// repeated on each page, without the controls.
//
// A table of any size opens at once: only its first kKept rows are rows of the table. The
// rest are held back, kBlock rows a <script type="text/html" class=held> data block, which
// the browser neither lays out nor runs: each row's markup as the table's would be, escaped
// alike, so that no value holds a "<" and nothing in a block can end it. The script makes a
// held-back row a table row when it is first shown, and filters and sorts over all of them;
// without scripts (and printed) a note under the table says how many rows are held back and
// what shows them.
#ifndef RBS_CLI_HTML_WRITER_H
#define RBS_CLI_HTML_WRITER_H

#include <memory>
#include <string>
#include <string_view>

#include "writers.h"

namespace rbs::cli {

// text as HTML character data: & < > " escaped, control characters as their pictures.
void appendHtmlText(std::string& out, std::string_view text);

// The export's style sheet (the rules inside its <style>), for pages that share its look
// (rbs serve).
std::string_view htmlStyleSheet();

// database: as named; its name is the document's title and heading, and the page says its
// path, the code page, the export's time and rbs's version (export_facts.h).
std::unique_ptr<Writer> makeHtmlWriter(Cells& cells, Diagnostics& diagnostics,
                                       const std::string& database);

}  // namespace rbs::cli

#endif  // RBS_CLI_HTML_WRITER_H

// SPDX-License-Identifier: MIT
// writers.h - the export formats: each writes tables of records, one table after another.
//
//   csv    RFC 4180: a header line of column names (unless --no-header), CRLF line ends
//          (--line-end lf for LF), a byte order mark first with --bom;
//          a field holding the delimiter, a quote, CR or LF is quoted, quotes doubled; a null
//          is the --null text (empty by default), which no other field reads as: an empty
//          text is "", a value whose text is the --null text is quoted, and a --null text
//          that would need quotes is refused
//   json   per table an array of objects, one per record; to stdout one document, an object
//          with one such array per table, in the order read
//   jsonl  one object per record and line
//   sql    per table CREATE TABLE and batched INSERT statements in a transaction, in an
//          order that each client's handling of errors keeps from committing the rows of a
//          CREATE that failed (writers.cpp)
//   sqlite (sqlite_writer.h) one SQLite database with a table per section
// Values are the cells of cells.h; numbers go out as numbers, everything else as strings.
#ifndef RBS_CLI_WRITERS_H
#define RBS_CLI_WRITERS_H

#include <memory>
#include <string>
#include <vector>

#include "cells.h"
#include "database.h"
#include "output.h"
#include "sql.h"

namespace rbs::cli {

struct TableOut {
    std::string name;                  // UTF-8
    std::vector<std::string> columns;  // UTF-8
    const rbs::Section* section = nullptr;
};

class Writer {
public:
    virtual ~Writer() = default;
    // Where the text writers put the next table (every table, or one file each).
    void use(Sink& sink) { sink_ = &sink; }
    virtual void begin(const TableOut& table) = 0;
    virtual void row(const rbs::Record& record) = 0;
    virtual void end() = 0;
    virtual void finish() {}  // after the last table
    // An SQL table has at least one column: a table without is not given to such a writer.
    virtual bool needsColumns() const { return false; }
    // The threads of its own that work beside the export's all the while (the sqlite export's
    // inserting thread): reading ahead needs a processor besides them. The workbook's
    // compression is not counted: its workers take turns with the reading, and the read
    // ahead takes 12 % off the workbook's time on two processors.
    virtual unsigned threadsOfItsOwn() const { return 0; }
    // A writer that lists the tables before the first (a document's contents) is told them,
    // once, before the first begin(): the tables it will be given, in that order, as the
    // catalog has them (their rows stored; what is read of them is known only at their end).
    virtual bool listsTablesFirst() const { return false; }
    virtual void contents(const std::vector<TableOut>& /*tables*/) {}

protected:
    Sink* sink_ = nullptr;
};

struct CsvOptions {
    char delimiter = ',';
    bool header = true;
    std::string null;
    // CRLF by default, as RFC 4180 has it and spreadsheets expect; LF for Unix tools.
    std::string lineEnd = "\r\n";
    bool bom = false;  // a UTF-8 byte order mark first, which spreadsheets read as UTF-8
};

std::unique_ptr<Writer> makeCsvWriter(Cells& cells, const CsvOptions& options);
// keyed: the one-document form of several tables.
std::unique_ptr<Writer> makeJsonWriter(Cells& cells, bool keyed);
std::unique_ptr<Writer> makeJsonLinesWriter(Cells& cells);
std::unique_ptr<Writer> makeSqlWriter(Cells& cells, Dialect dialect, std::size_t batch,
                                      Existing existing);

// For the text formats and show: a JSON string literal.
void appendJsonString(std::string& out, std::string_view text);

}  // namespace rbs::cli

#endif  // RBS_CLI_WRITERS_H

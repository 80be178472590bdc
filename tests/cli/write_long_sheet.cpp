// SPDX-License-Identifier: MIT
// write_long_sheet.cpp - what no database file gives the xlsx writer at a size a test can
// read back, written into FILE, with the reports on stderr as the command makes them: a table
// longer than a worksheet (worksheets of 3 rows, a table LONG of 7 rows; a real table would
// need 1,048,576), a text longer than a cell (table WIDE, 40,000 characters, where a note
// holds at most 32,767 bytes), and long texts that grow by their escapes beyond the room their
// record was given, one cut just after a CR of a CRLF, and a number behind them (ESCAPED).
//
//   rbs_long_sheet FILE
#include <cstdio>
#include <exception>
#include <vector>

#include "cells.h"
#include "common.h"
#include "xlsx_writer.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: rbs_long_sheet FILE\n", stderr);
        return 2;
    }
    try {
        const rbs::Codepage codepage;
        const rbs::cli::ValueOptions options;
        rbs::cli::Diagnostics diagnostics(codepage);
        rbs::DamageLog damage;
        rbs::cli::Cells cells(codepage, options, diagnostics, damage, rbs::NonFinite::Null);
        rbs::Section section;
        section.name = "LONG";
        section.columns.push_back({"N", rbs::ColumnType::Integer, 10, true, {}});
        auto writer = rbs::cli::makeXlsxWriter(cells, diagnostics, argv[1], argv[1], "LONG", 3);
        writer->begin({"LONG", {"N"}, &section});
        std::vector<rbs::Value> values(1);
        values[0].kind = rbs::Kind::Integer;
        for (int n = 1; n <= 7; ++n) {
            values[0].integer = n;
            writer->row(rbs::Record{&section, static_cast<uint64_t>(n - 1), 0, values});
        }
        writer->end();
        rbs::Section wide;
        wide.index = 1;
        wide.name = "WIDE";
        wide.columns.push_back({"T", rbs::ColumnType::Text, 20, false, {}});
        const std::string text(40000, 'w');
        values[0].kind = rbs::Kind::Text;
        values[0].text = text;
        writer->begin({"WIDE", {"T"}, &wide});
        writer->row(rbs::Record{&wide, 0, 0, values});
        writer->end();
        rbs::Section escaped;
        escaped.index = 2;
        escaped.name = "ESCAPED";
        escaped.columns = {{"T", rbs::ColumnType::Text, 20, false, {}},
                           {"U", rbs::ColumnType::Text, 20, false, {}},
                           {"N", rbs::ColumnType::Integer, 10, false, {}}};
        const std::string markup(40000, '&');
        const std::string lines = std::string(32766, 'b') + "a\r\ntail";
        values.resize(3);
        values[0].text = markup;
        values[1].kind = rbs::Kind::Text;
        values[1].text = lines;
        values[2].kind = rbs::Kind::Integer;
        values[2].integer = 7;
        writer->begin({"ESCAPED", {"T", "U", "N"}, &escaped});
        writer->row(rbs::Record{&escaped, 0, 0, values});
        writer->end();
        writer->finish();
        diagnostics.summary();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "rbs_long_sheet: %s\n", e.what());
        return 1;
    }
    return 0;
}

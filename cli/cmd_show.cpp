// SPDX-License-Identifier: MIT
// cmd_show.cpp - rbs show: records as an aligned text table for a terminal.
//
// Each column is as wide as its field definition says (at least its name, and the width of
// an ISO date or a time), numbers, dates, times and money aligned right as the definitions
// ask. Text longer than its column is cut with "…"; numbers are never cut. Control
// characters in the data are shown as '?' (line breaks and tabs as blanks), so no value can
// drive the terminal.
#include <CLI/CLI.hpp>

#include "cells.h"
#include "columns.h"
#include "commands.h"
#include "options.h"
#include "output.h"
#include "progress.h"
#include "tables.h"

namespace rbs::cli {

namespace {

struct ShowOptions {
    DatabaseOptions db;
    std::string table;
    RowWindow window;
    std::vector<std::string> columns;
    std::string null;
    ValueOptions values;
    std::string dates = "iso";
    bool quiet = false;
};

// Characters of UTF-8 text (its code points), as the terminal columns it takes.
std::size_t columns_of(std::string_view text) {
    std::size_t n = 0;
    for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

void append_visible(std::string& out, std::string_view text) {
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b != 0x7F)
            out += c;
        else
            out += (c == '\n' || c == '\r' || c == '\t') ? ' ' : '?';
    }
}

// Pads or cuts cell to width; cut only when allowed (text), ending in "…".
void append_cell(std::string& out, const std::string& cell, std::size_t width, bool right,
                 bool cut) {
    std::size_t n = columns_of(cell);
    std::string_view shown = cell;
    std::string clipped;
    if (cut && n > width) {
        std::size_t keep = width == 0 ? 0 : width - 1, i = 0, count = 0;
        while (i < cell.size() && count < keep) {
            ++i;
            while (i < cell.size() && (static_cast<unsigned char>(cell[i]) & 0xC0) == 0x80) ++i;
            ++count;
        }
        clipped = cell.substr(0, i) + "…";
        shown = clipped;
        n = keep + 1;
    }
    const std::string padding(n < width ? width - n : 0, ' ');
    if (right) out += padding;
    out += shown;
    if (!right) out += padding;
}

// Ends the line, without trailing blanks.
void trim_line(std::string& s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    s += '\n';
}

class ShowTable {
public:
    // `names`: the columns' output names.
    ShowTable(Cells& cells, const rbs::Section& section, const std::vector<std::string>& names,
              const std::string& null)
        : cells_(cells), null_(null) {
        for (std::size_t c = 0; c < section.columns.size(); ++c) {
            const rbs::Column& column = section.columns[c];
            std::string name;
            append_visible(name, names[c]);
            std::size_t width = column.width > 0 ? static_cast<std::size_t>(column.width) : 1;
            if (column.type == rbs::ColumnType::Date &&
                cells.options().dates == ValueOptions::Dates::Iso)
                width = std::max<std::size_t>(width, 10);
            if (column.type == rbs::ColumnType::Time) width = std::max<std::size_t>(width, 8);
            width = std::max(width, columns_of(name));
            width = std::max(width, columns_of(null));
            widths_.push_back(width);
            right_.push_back(column.alignRight);
            cut_.push_back(column.type == rbs::ColumnType::Text);
            names_.push_back(std::move(name));
        }
    }

    void header(Sink& out) {
        std::string& s = out.buffer();
        for (std::size_t c = 0; c < names_.size(); ++c) {
            if (c > 0) s += ' ';
            append_cell(s, names_[c], widths_[c], right_[c], true);
        }
        trim_line(s);
        for (std::size_t c = 0; c < names_.size(); ++c) {
            if (c > 0) s += ' ';
            s += std::string(widths_[c], '-');
        }
        s += '\n';
        out.maybeFlush();
    }

    void row(Sink& out, const rbs::Record& record) {
        std::string& s = out.buffer();
        for (std::size_t c = 0; c < widths_.size(); ++c) {
            if (c > 0) s += ' ';
            visible_.clear();
            cell_.clear();
            if (cells_.render(record, c, cell_) == CellKind::Null)
                visible_ = null_;
            else
                append_visible(visible_, cell_);
            append_cell(s, visible_, widths_[c], right_[c], cut_[c]);
        }
        trim_line(s);
        out.maybeFlush();
    }

private:
    Cells& cells_;
    std::string null_;
    std::vector<std::size_t> widths_;
    std::vector<bool> right_, cut_;
    std::vector<std::string> names_;
    std::string cell_, visible_;
};

// The current section, called `name` (its output name).
void show_section(rbs::Reader& reader, Cells& cells, const ShowOptions& o, Sink& out,
                  const std::string& name, bool heading) {
    const rbs::Section& section = *reader.currentSection();
    if (heading) {
        std::string title;
        append_visible(title, name);
        out.write(title + "\n");
    }
    Columns columns(o.columns);
    const rbs::Section& chosen = columns.section(section, name, cells.codepage());
    ShowTable table(cells, chosen, columns.names(chosen, cells.codepage()), o.null);
    table.header(out);
    for (const rbs::Record* record; (record = reader.nextRecord()) != nullptr;) {
        if (o.window.endsBefore(record->row)) break;
        if (o.window.takes(record->row)) table.row(out, columns.record(*record));
        checkInterrupted();
    }
}

void run(ShowOptions& o) {
    settleValueOptions(o.values, o.dates);
    const rbs::Codepage codepage(o.db.encoding);
    Diagnostics diagnostics(codepage);
    auto reader = openReader(o.db);
    Cells cells(codepage, o.values, diagnostics, reader->damage(), NonFinite::Text);
    Sink& out = standardOutput();
    if (!o.table.empty()) {
        TableCatalog tables;
        {
            Progress progress(*reader, o.quiet);  // only while nothing is shown yet
            tables = scanForTables(*reader, Scan::Catalog, {o.table}, codepage);
        }
        const std::size_t index = tables.at(o.table, o.db.db);
        reader->seek(tables.entry(index).start);
        reader->nextSection();
        show_section(*reader, cells, o, out, tables.name(index), false);
    } else {
        bool first = true;
        TableOutputNames names;
        for (const rbs::Section* section; (section = reader->nextSection()) != nullptr;) {
            if (!first) out.write("\n");
            first = false;
            show_section(*reader, cells, o, out, names.take(codepage.toUtf8(section->name)), true);
        }
    }
    out.flush();
    diagnostics.summary();
    endOnDamage(reader->damage(), codepage, o.db.db, false);
}

}  // namespace

void addShowCommand(CLI::App& app) {
    auto [command, options] =
        addCommand(app, "show", "print records as an aligned text table", run);
    addDbOptions(*command, options->db);
    command->add_option("TABLE", options->table, "only this table (default: every table)");
    addRowWindowOptions(*command, options->window);
    addColumnsOption(*command, options->columns);
    command->add_option("--null", options->null, "text shown for a null value (default: empty)");
    addValueOptions(*command, options->values, options->dates);
    addQuietOption(*command, options->quiet);
}

}  // namespace rbs::cli

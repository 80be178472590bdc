// SPDX-License-Identifier: MIT
// xlsx_writer.cpp - see xlsx_writer.h.
#include "xlsx_writer.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>
#include <vector>

#include "case_fold.h"
#include "common.h"
#include "names.h"
#include "values.h"

#if RBS_WITH_XLSX
#include <sys/resource.h>

#include "xlsx_library.h"
#endif

namespace rbscli {

namespace {

// The first `count` characters of UTF-8 text.
std::string first_characters(const std::string& text, std::size_t count) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (characters++ == count) return text.substr(0, i);
    }
    return text;
}

}  // namespace

std::string SheetNames::take(const std::string& name) {
    std::string clean = name;
    for (char& c : clean) {
        if (static_cast<unsigned char>(c) < 0x20 || std::strchr("[]:*?/\\", c) != nullptr) c = '_';
    }
    if (clean.empty() || rbs::foldCase(clean) == "history") clean += '_';
    for (int n = 1;; ++n) {
        const std::string suffix = n == 1 ? "" : " (" + std::to_string(n) + ")";
        std::string candidate = first_characters(clean, kMaxLength - suffix.size());
        if (candidate.front() == '\'') candidate.front() = '_';
        if (candidate.back() == '\'') candidate.back() = '_';
        candidate += suffix;
        if (used_.insert(rbs::foldCase(candidate)).second) return candidate;
    }
}

#if RBS_WITH_XLSX

namespace {

class XlsxWriter final : public Writer {
public:
    XlsxWriter(Cells& cells, Diagnostics& diagnostics, const std::string& path,
               const std::string& target, uint32_t sheetRows)
        : xlsx_(xlsxLibrary()),
          cells_(cells),
          diagnostics_(diagnostics),
          target_(target),
          sheetRows_(sheetRows) {
        // In constant-memory mode every worksheet holds its temporary file open until the
        // workbook is written: a database of more tables than the soft limit of open files
        // (often 1024) would fail, so the command takes the hard limit.
        rlimit files{};
        if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
            files.rlim_cur = files.rlim_max;
            setrlimit(RLIMIT_NOFILE, &files);
        }
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        // Each sheet's rows wait in a temporary file until the workbook is zipped: beside the
        // output, as the output's own temporary is, not in /tmp.
        std::string folder = rbs::splitPath(path).folder;
        options.tmpdir = folder.data();
        // A long and wide sheet can pass 4 GB unpacked, the zip format's limit without ZIP64
        // (which Excel, LibreOffice and openpyxl read).
        options.use_zip64 = LXW_TRUE;
        workbook_ = xlsx_.workbook_new_opt(path.c_str(), &options);
        if (workbook_ == nullptr) fail("cannot create the workbook");
        header_ = xlsx_.workbook_add_format(workbook_);
        xlsx_.format_set_bold(header_);
        date_ = xlsx_.workbook_add_format(workbook_);
        xlsx_.format_set_num_format(date_, "yyyy-mm-dd");
        time_ = xlsx_.workbook_add_format(workbook_);
        xlsx_.format_set_num_format(time_, "[hh]:mm:ss");
        money_ = xlsx_.workbook_add_format(workbook_);
        const int scale = cells.options().currencyDigits;
        xlsx_.format_set_num_format(
            money_,
            (scale == 0 ? std::string("#,##0") : "#,##0." + std::string(scale, '0')).c_str());
    }

    ~XlsxWriter() override {
        // Not finished: the export failed, and its temporary goes.
        if (workbook_ != nullptr) xlsx_.lxw_workbook_free(workbook_);
    }

    void begin(const TableOut& table) override {
        table_ = table;
        sheetsOfTable_ = 0;
        startSheet();
    }

    void row(const rbs::Record& record) override {
        if (rowInSheet_ == sheetRows_) {
            if (sheetsOfTable_ == 1)
                diagnostics_.report(Diagnostics::SheetContinued, *table_.section);
            endSheet();
            startSheet();
        }
        const lxw_row_t r = ++rowInSheet_;
        for (std::size_t c = 0; c < table_.columns.size(); ++c) cell(record, c, r);
    }

    void end() override { endSheet(); }

    void finish() override {
        // workbook_close stamps the document with gmtime(), whose result is one buffer for
        // the whole process: the workbooks of a run over many databases, written side by
        // side, close one at a time.
        static std::mutex closing;
        const std::lock_guard lock(closing);
        const lxw_error error = xlsx_.workbook_close(workbook_);
        workbook_ = nullptr;  // freed by workbook_close, whatever it returns
        check(error, "cannot write the workbook");
    }

private:
    void startSheet() {
        ++sheetsOfTable_;
        const std::string name = sheetNames_.take(table_.name);
        sheet_ = xlsx_.workbook_add_worksheet(workbook_, name.c_str());
        // Its temporary file could not be made, or memory ran out: errno says which.
        if (sheet_ == nullptr)
            fail("cannot add the worksheet " + name + " (" + std::strerror(errno) + ")");
        const auto& columns = table_.section->columns;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const auto col = static_cast<lxw_col_t>(c);
            check(xlsx_.worksheet_set_column(sheet_, col, col, width(c), nullptr),
                  "cannot set a column's width");
            string(0, col, table_.columns[c], header_);
        }
        if (!columns.empty()) xlsx_.worksheet_freeze_panes(sheet_, 1, 0);
        rowInSheet_ = 0;
    }

    void endSheet() {
        if (!table_.columns.empty()) {
            check(xlsx_.worksheet_autofilter(sheet_, 0, 0, rowInSheet_,
                                             static_cast<lxw_col_t>(table_.columns.size() - 1)),
                  "cannot set the autofilter");
        }
    }

    // Characters of a column: its display width, enough for its name and for the form its
    // values take in the sheet, and not so wide that a note's column fills the screen.
    double width(std::size_t column) const {
        const rbs::Column& def = table_.section->columns[column];
        int chars = std::max<int>(def.width, 4);
        if (def.type == rbs::ColumnType::Date) chars = std::max(chars, 10);
        if (def.type == rbs::ColumnType::Time) chars = std::max(chars, 8);
        const auto& name = table_.columns[column];
        chars = std::max<int>(chars, static_cast<int>(name.size()) + 3);  // the filter's button
        return std::min(chars, 60) + 1;
    }

    void cell(const rbs::Record& record, std::size_t column, lxw_row_t r) {
        const rbs::Value& v = record.values[column];
        const auto c = static_cast<lxw_col_t>(column);
        if (v.kind == rbs::Kind::Null) return;
        if (v.kind == rbs::Kind::Time) {
            check(xlsx_.worksheet_write_number(sheet_, r, c, v.time / 86400.0, time_),
                  "cannot write a time");
            return;
        }
        if (v.kind == rbs::Kind::Date && cells_.options().dates == ValueOptions::Dates::Iso) {
            const rbs::CivilDate date = rbs::civilFromJulianDay(v.integer);
            if ((date.year > 1900 || (date.year == 1900 && date.month >= 3)) && date.year <= 9999) {
                lxw_datetime when{static_cast<int>(date.year), date.month, date.day, 0, 0, 0};
                check(xlsx_.worksheet_write_datetime(sheet_, r, c, &when, date_),
                      "cannot write a date");
                return;
            }
        }
        text_.clear();
        const CellKind kind = cells_.render(record, column, text_);
        if (kind == CellKind::Null) return;
        if (kind == CellKind::String) {
            if (v.kind == rbs::Kind::Date && cells_.options().dates == ValueOptions::Dates::Iso)
                diagnostics_.report(Diagnostics::DateBefore1900, record, column);
            // An empty text is an empty cell: a spreadsheet has no empty string.
            if (!text_.empty()) string(r, c, text_, nullptr);
            return;
        }
        // The number the text formats give. A money amount has at most 14 significant digits,
        // which a spreadsheet's number (15) holds exactly.
        double number = 0;
        std::from_chars(text_.data(), text_.data() + text_.size(), number);
        check(xlsx_.worksheet_write_number(sheet_, r, c, number,
                                           v.kind == rbs::Kind::Money ? money_ : nullptr),
              "cannot write a number");
    }

    // A text cell. libxlsxwriter writes a control character as _xHHHH_, which a reader turns
    // back into the character; so text that holds such a sequence itself has its underscore
    // written as _x005F_, or a reader would turn the sequence into a character too.
    void string(lxw_row_t r, lxw_col_t c, const std::string& text, lxw_format* format) {
        const std::string* put = &text;
        if (text.find("_x") != std::string::npos) {
            escaped_.clear();
            for (std::size_t i = 0; i < text.size(); ++i) {
                if (text.compare(i, 2, "_x") == 0 && i + 6 < text.size() && text[i + 6] == '_' &&
                    std::all_of(text.begin() + i + 2, text.begin() + i + 6, [](char h) {
                        return std::isxdigit(static_cast<unsigned char>(h));
                    }))
                    escaped_ += "_x005F";
                escaped_ += text[i];
            }
            put = &escaped_;
        }
        check(xlsx_.worksheet_write_string(sheet_, r, c, put->c_str(), format),
              "cannot write a text");
    }

    void check(lxw_error error, const std::string& what) {
        if (error != LXW_NO_ERROR) fail(what + " (" + xlsx_.lxw_strerror(error) + ")");
    }

    [[noreturn]] void fail(const std::string& what) {
        throw Failure(kExitOutputFailed, target_ + ": " + what);
    }

    const XlsxLibrary& xlsx_;
    Cells& cells_;
    Diagnostics& diagnostics_;
    std::string target_;
    uint32_t sheetRows_;
    lxw_workbook* workbook_ = nullptr;
    lxw_format* header_ = nullptr;
    lxw_format* date_ = nullptr;
    lxw_format* time_ = nullptr;
    lxw_format* money_ = nullptr;
    SheetNames sheetNames_;
    TableOut table_;
    lxw_worksheet* sheet_ = nullptr;
    uint32_t rowInSheet_ = 0;  // rows below the header so far
    int sheetsOfTable_ = 0;
    std::string text_, escaped_;
};

}  // namespace

bool haveXlsx() { return true; }

void openXlsx() { xlsxLibrary(); }

std::unique_ptr<Writer> makeXlsxWriter(Cells& cells, Diagnostics& diagnostics,
                                       const std::string& path, const std::string& target,
                                       uint32_t sheetRows) {
    return std::make_unique<XlsxWriter>(cells, diagnostics, path, target, sheetRows);
}

#else

bool haveXlsx() { return false; }

void openXlsx() {}

std::unique_ptr<Writer> makeXlsxWriter(Cells&, Diagnostics&, const std::string&,
                                       const std::string& target, uint32_t) {
    throw Failure(kExitUsage, target + ": this rbs was built without libxlsxwriter");
}

#endif

}  // namespace rbscli

// SPDX-License-Identifier: MIT
// xlsx_writer.cpp - see xlsx_writer.h. The parts of the workbook, as SpreadsheetML has them:
// [Content_Types].xml and _rels/.rels name the parts; xl/workbook.xml lists the sheets (the
// contents first) and their defined names (each table's autofilter range and print titles);
// xl/styles.xml the cell formats of kStyle; xl/worksheets/sheetN.xml a table's sheet, in the
// order written; xl/worksheets/contents.xml the contents; docProps/ the document properties.
#include "xlsx_writer.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstring>
#include <vector>

#include "case_fold.h"
#include "common.h"
#include "export_facts.h"
#include "names.h"
#include "system_cores.h"
#include "values.h"

#if RBS_WITH_XLSX
#include "zip_writer.h"
#endif

namespace rbs::cli {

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

constexpr std::string_view kXmlHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kRelations =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// The cell formats of styles.xml, by their index (the s attribute of a cell).
enum Style { kPlain, kHeader, kDate, kTime, kMoney, kWrapped };

// The day number of 1899-12-30, day 0 of a spreadsheet's calendar.
constexpr int32_t kSerialEpoch = 2415019;
// The day number of 1900-03-01, the first day that Excel and LibreOffice number alike.
constexpr int32_t kFirstSerialDay = kSerialEpoch + 61;
// The day number of 9999-12-31, the last day of a spreadsheet's calendar.
constexpr int32_t kLastSerialDay = 5373484;

void append_xml(std::string& out, std::string_view text) {
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
}

template <class Number>
void append_number(std::string& out, Number n) {
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out.append(digits, end);
}

// Column letters of a 0-based index: A, ..., Z, AA, ...
std::string column_name(std::size_t column) {
    std::string name;
    for (std::size_t n = column + 1; n > 0; n = (n - 1) / 26)
        name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
    return name;
}

// 'Sheet name' as a formula names a sheet, its apostrophes doubled.
std::string quoted_sheet(const std::string& name) {
    std::string out = "'";
    for (const char c : name) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

// Puts the bytes of a constant down at `at` (a block of known size, without a call); its end.
char* put(char* at, std::string_view bytes) {
    std::memcpy(at, bytes.data(), bytes.size());
    return at + bytes.size();
}

// What a byte of text is to a cell: one to look at closer (XML's markup characters, the
// control characters but tab and LF, CR (a line break is LF), the underscore of a _xHHHH_
// sequence, the lead byte of U+FFFE and U+FFFF), a line break, the start of a character.
enum TextByte : uint8_t { kSpecial = 1, kLineBreak = 2, kLead = 4 };
constexpr std::array<uint8_t, 256> kTextBytes = [] {
    std::array<uint8_t, 256> bytes{};
    for (int b = 0; b < 256; ++b) {
        if ((b & 0xC0) != 0x80) bytes[b] |= kLead;
        if (b < 0x20 && b != '\t' && b != '\n') bytes[b] |= kSpecial;
    }
    for (const int b : {int{'&'}, int{'<'}, int{'>'}, int{'_'}, 0xEF}) bytes[b] |= kSpecial;
    bytes['\r'] |= kLineBreak;
    bytes['\n'] |= kLineBreak;
    return bytes;
}();

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// How many bytes of text a cell holds: the longest start whose characters, counted as the
// reader counts them (UTF-16 units; CRLF, which becomes LF, one), are at most
// kCellCharacters. A CRLF is cut before its CR, which alone would be a line break too.
std::size_t cell_bytes(std::string_view text) {
    if (text.size() <= kCellCharacters) return text.size();  // a unit takes at least a byte
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if ((b & 0xC0) == 0x80) continue;
        if (b == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        units += b >= 0xF0 ? 2 : 1;
        if (units > kCellCharacters) return b == '\n' && text[i - 1] == '\r' ? i - 1 : i;
    }
    return text.size();
}

// What the special byte at text[i] becomes in a cell (xlsx_writer.h): `length` bytes from
// it are written as `with`; a length of 0 leaves the byte as it is.
struct Escape {
    std::size_t length = 0;
    std::string_view with;
    char code[8] = "_x0000_";  // a control character's
};

void escape_at(std::string_view text, std::size_t i, Escape& e) {
    const auto b = static_cast<unsigned char>(text[i]);
    e.length = 1;
    switch (b) {
        case '&': e.with = "&amp;"; return;
        case '<': e.with = "&lt;"; return;
        case '>': e.with = "&gt;"; return;
        case '\r':
            e.length = i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
            e.with = "\n";
            return;
        case '_':
            if (i + 6 < text.size() && text[i + 1] == 'x' && text[i + 6] == '_' &&
                is_hex(text[i + 2]) && is_hex(text[i + 3]) && is_hex(text[i + 4]) &&
                is_hex(text[i + 5]))
                e.with = "_x005F_";
            else
                e.length = 0;
            return;
        case 0xEF:
            if (i + 2 < text.size() && text[i + 1] == '\xBF' &&
                (text[i + 2] == '\xBE' || text[i + 2] == '\xBF')) {
                e.length = 3;
                e.with = text[i + 2] == '\xBE' ? "_xFFFE_" : "_xFFFF_";
            } else {
                e.length = 0;
            }
            return;
        default: {  // a control character
            constexpr char kHex[] = "0123456789ABCDEF";
            e.code[4] = kHex[b >> 4];
            e.code[5] = kHex[b & 15];
            e.with = std::string_view(e.code, 7);
        }
    }
}

// What one pass over a cell's text finds.
struct TextScan {
    bool escapes = false;  // some byte is written otherwise
    bool lineBreak = false;
    std::size_t characters = 0;
};

TextScan scan_text(std::string_view text) {
    unsigned marks = 0;
    TextScan scan;
    for (const char c : text) {
        const uint8_t m = kTextBytes[static_cast<unsigned char>(c)];
        marks |= m;
        scan.characters += m >> 2;
    }
    scan.lineBreak = (marks & kLineBreak) != 0;
    if ((marks & kSpecial) == 0) return scan;
    Escape e;
    for (std::size_t i = 0; i < text.size() && !scan.escapes; ++i) {
        if ((kTextBytes[static_cast<unsigned char>(text[i])] & kSpecial) == 0) continue;
        escape_at(text, i, e);
        scan.escapes = e.length != 0;
    }
    return scan;
}

// Appends text as a cell's XML character data (xlsx_writer.h).
void append_escaped(std::string& out, std::string_view text) {
    std::size_t plain = 0;
    Escape e;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((kTextBytes[static_cast<unsigned char>(text[i])] & kSpecial) == 0) continue;
        escape_at(text, i, e);
        if (e.length == 0) continue;
        out.append(text.data() + plain, i - plain);
        out += e.with;
        plain = i + e.length;
        i += e.length - 1;
    }
    out.append(text.data() + plain, text.size() - plain);
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The pieces of a sheet's cells, put down as blocks.
constexpr std::string_view kEmptyCell = "<c/>";
constexpr std::string_view kNumberEnd = "</v></c>";
constexpr std::string_view kTextStart = "<c t=\"inlineStr\"";
constexpr std::string_view kTextOpen = "><is><t>";
constexpr std::string_view kTextOpenBlanks = "><is><t xml:space=\"preserve\">";
constexpr std::string_view kTextEnd = "</t></is></c>";
// Where a text cell's characters are put down, behind its tags: those of a plain cell, the
// shortest, which the other forms move them from.
constexpr std::size_t kTextAt = kTextStart.size() + kTextOpen.size();
// The most bytes the tags of a cell take: a text cell's with a style and xml:space.
constexpr std::size_t kCellTags = kTextStart.size() + std::string_view(" s=\"0\"").size() +
                                  kTextOpenBlanks.size() + kTextEnd.size();

// The most bytes of a number a cell writes (a double's shortest form, a row's number).
constexpr std::size_t kNumberRoom = 32;
constexpr std::size_t kRowNumberRoom = 10;
// The room of a row's cells besides what Cells::room counts for their values: its tags, each
// cell's tags and a number, which a time's fraction of a day is.
constexpr std::size_t row_room(std::size_t columns) {
    return std::string_view("<row r=\"\"></row>").size() + kRowNumberRoom +
           columns * (kCellTags + kNumberRoom);
}

// A number cell's start in a style.
std::string_view number_start(Style style) {
    switch (style) {
        case kDate: return "<c s=\"2\"><v>";
        case kTime: return "<c s=\"3\"><v>";
        case kMoney: return "<c s=\"4\"><v>";
        default: return "<c><v>";
    }
}

// The inline string cell at `cell` in out, whose text (UTF-8, whole: the caller cut it) was
// put down at cell + kTextAt, made whole: its tags around the text and the text escaped. Out
// has room behind the text for kCellTags bytes; where the escapes make the text longer, out
// grows by as much. A text that starts or ends with blanks keeps them (xml:space). Its end.
char* finish_text_cell(std::string& out, char* cell, std::string_view text, const TextScan& scan,
                       Style style, std::string& escaped) {
    const bool blanks = !text.empty() && (is_blank(text.front()) || is_blank(text.back()));
    const std::size_t tags = kTextStart.size() + (style == kPlain ? 0 : 6) +
                             (blanks ? kTextOpenBlanks.size() : kTextOpen.size());
    std::size_t size = text.size();
    if (scan.escapes) {
        escaped.clear();
        append_escaped(escaped, text);
        if (escaped.size() > size) {
            const std::size_t offset = static_cast<std::size_t>(cell - out.data());
            out.resize(out.size() + escaped.size() - size);
            cell = out.data() + offset;
        }
        size = escaped.size();
        std::memcpy(cell + tags, escaped.data(), size);
    } else if (tags != kTextAt) {
        std::memmove(cell + tags, cell + kTextAt, size);
    }
    char* at = put(cell, kTextStart);
    if (style != kPlain) {
        at = put(at, " s=\"0\"");
        at[-2] = static_cast<char>('0' + style);
    }
    put(at, blanks ? kTextOpenBlanks : kTextOpen);
    return put(cell + tags + size, kTextEnd);
}

std::string styles(int moneyScale) {
    const std::string money =
        moneyScale == 0 ? std::string("#,##0") : "#,##0." + std::string(moneyScale, '0');
    std::string out(kXmlHead);
    out += "<styleSheet xmlns=\"" + std::string(kMain) + "\">";
    out +=
        "<numFmts count=\"3\"><numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd\"/>"
        "<numFmt numFmtId=\"165\" formatCode=\"[hh]:mm:ss\"/><numFmt numFmtId=\"166\" "
        "formatCode=\"" +
        money + "\"/></numFmts>";
    const std::string font = "<sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/>";
    out += "<fonts count=\"2\"><font>" + font + "</font><font><b/>" + font + "</font></fonts>";
    out +=
        "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill>"
        "<patternFill patternType=\"gray125\"/></fill></fills>";
    out +=
        "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border>"
        "</borders>";
    out +=
        "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
        "borderId=\"0\"/></cellStyleXfs>";
    const std::string xf = "<xf fillId=\"0\" borderId=\"0\" xfId=\"0\" ";
    out += "<cellXfs count=\"6\">";
    out += xf + "numFmtId=\"0\" fontId=\"0\"/>";                            // kPlain
    out += xf + "numFmtId=\"0\" fontId=\"1\" applyFont=\"1\"/>";            // kHeader
    out += xf + "numFmtId=\"164\" fontId=\"0\" applyNumberFormat=\"1\"/>";  // kDate
    out += xf + "numFmtId=\"165\" fontId=\"0\" applyNumberFormat=\"1\"/>";  // kTime
    out += xf + "numFmtId=\"166\" fontId=\"0\" applyNumberFormat=\"1\"/>";  // kMoney
    out += xf +
           "numFmtId=\"0\" fontId=\"0\" applyAlignment=\"1\"><alignment "  // kWrapped
           "vertical=\"top\" wrapText=\"1\"/></xf>";
    out +=
        "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" "
        "builtinId=\"0\"/></cellStyles></styleSheet>";
    return out;
}

// Worker threads for the compression, one a core (at most four): the sheets are made on the
// export's own thread, which takes a fraction of the compression's time and waits for the
// workers the rest of it, so a worker on its core too keeps every core busy.
unsigned compression_threads() {
    const unsigned cores = rbs::usableCores();
    return cores <= 1 ? 0 : std::min(cores, 4u);
}

class XlsxWriter final : public Writer {
public:
    XlsxWriter(Cells& cells, Diagnostics& diagnostics, const std::string& path,
               const std::string& target, const std::string& source, uint32_t sheetRows)
        : cells_(cells),
          diagnostics_(diagnostics),
          sheetRows_(sheetRows),
          facts_(exportFacts(source, cells.codepage())),
          zip_(path, target, facts_.when, compression_threads()) {
        contentsName_ = sheetNames_.take("Contents");
    }

    void begin(const TableOut& table) override {
        table_ = table;
        Entry entry;
        entry.name = table.name;
        entry.index = table.section->index;
        entry.storedRows = table.section->storedRows;
        for (std::size_t c = 0; c < table.columns.size(); ++c) {
            const rbs::Column& def = table.section->columns[c];
            entry.columns += (c > 0 ? "\n" : "") + table.columns[c] + " " +
                             rbs::columnTypeName(def.type) + ", " + std::to_string(def.width);
        }
        for (int k = 0; k < Diagnostics::kKinds; ++k)
            entry.reported[k] = diagnostics_.count(static_cast<Diagnostics::Kind>(k));
        entries_.push_back(std::move(entry));
        widths_.clear();
        for (std::size_t c = 0; c < table.columns.size(); ++c) widths_.push_back(width(c));
        rowRoom_ = row_room(table.columns.size());
        startSheet();
    }

    void row(const rbs::Record& record) override {
        if (rowInSheet_ == sheetRows_) {
            if (entries_.back().sheets.size() == 1)
                diagnostics_.report(Diagnostics::SheetContinued, *table_.section);
            endSheet();
            startSheet();
        }
        ++entries_.back().rows;
        // The record's cells are put straight into the member, in the room made for them
        // once; only a text that needs escapes is written again.
        std::string& out = zip_.buffer();
        const std::size_t start = out.size();
        out.resize(start + cells_.room(record) + rowRoom_);
        char* at = put(out.data() + start, "<row r=\"");
        at = std::to_chars(at, at + kRowNumberRoom, ++rowInSheet_ + 1).ptr;
        at = put(at, "\">");
        for (std::size_t c = 0; c < table_.columns.size(); ++c) at = cell(out, record, c, at);
        at = put(at, "</row>");
        out.resize(static_cast<std::size_t>(at - out.data()));
        zip_.maybeFlush();
    }

    void end() override {
        endSheet();
        Entry& entry = entries_.back();
        for (int k = 0; k < Diagnostics::kKinds; ++k)
            entry.reported[k] =
                diagnostics_.count(static_cast<Diagnostics::Kind>(k)) - entry.reported[k];
    }

    void finish() override {
        writeContents();
        std::string out(kXmlHead);
        out += "<workbook xmlns=\"" + std::string(kMain) + "\" xmlns:r=\"" +
               std::string(kRelations) +
               "\"><bookViews><workbookView activeTab=\"0\"/>"
               "</bookViews><sheets>";
        std::string names;
        for (std::size_t s = 0; s < sheets_.size(); ++s) {
            const Sheet& sheet = sheets_[s];
            out += "<sheet name=\"";
            append_xml(out, sheet.name);
            out += "\" sheetId=\"" + std::to_string(s + 1) + "\" r:id=\"rId" +
                   std::to_string(s + 1) + "\"/>";
            if (sheet.columns == 0) continue;
            const std::string at = quoted_sheet(sheet.name);
            const std::string local = "\" localSheetId=\"" + std::to_string(s) + "\"";
            names += "<definedName name=\"_xlnm._FilterDatabase" + local + " hidden=\"1\">";
            append_xml(names, at + "!$A$1:$" + column_name(sheet.columns - 1) + "$" +
                                  std::to_string(sheet.rows + 1));
            names += "</definedName><definedName name=\"_xlnm.Print_Titles" + local + ">";
            append_xml(names, at + "!$1:$1");
            names += "</definedName>";
        }
        out += "</sheets>";
        if (!names.empty()) out += "<definedNames>" + names + "</definedNames>";
        out += "</workbook>";
        putPart("xl/workbook.xml", out);

        out.assign(kXmlHead);
        out +=
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
            "relationships\">";
        const std::string type = std::string(kRelations) + "/";
        for (std::size_t s = 0; s < sheets_.size(); ++s) {
            out += "<Relationship Id=\"rId" + std::to_string(s + 1) + "\" Type=\"" + type +
                   "worksheet\" Target=\"" + sheets_[s].part.substr(3) + "\"/>";
        }
        out += "<Relationship Id=\"rId" + std::to_string(sheets_.size() + 1) + "\" Type=\"" + type +
               "styles\" Target=\"styles.xml\"/></Relationships>";
        putPart("xl/_rels/workbook.xml.rels", out);
        putPart("xl/styles.xml", styles(cells_.options().currencyDigits));
        writeProperties();

        out.assign(kXmlHead);
        const std::string office = "application/vnd.openxmlformats-officedocument.";
        out +=
            "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
            "<Default Extension=\"rels\" ContentType=\"application/"
            "vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
            "ContentType=\"application/xml\"/>";
        const auto part = [&](const std::string& name, const std::string& kind) {
            out += "<Override PartName=\"/" + name + "\" ContentType=\"" + kind + "\"/>";
        };
        part("xl/workbook.xml", office + "spreadsheetml.sheet.main+xml");
        for (const Sheet& sheet : sheets_) part(sheet.part, office + "spreadsheetml.worksheet+xml");
        part("xl/styles.xml", office + "spreadsheetml.styles+xml");
        part("docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml");
        part("docProps/app.xml", office + "extended-properties+xml");
        part("docProps/custom.xml", office + "custom-properties+xml");
        out += "</Types>";
        putPart("[Content_Types].xml", out);

        out.assign(kXmlHead);
        out +=
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
            "relationships\"><Relationship Id=\"rId1\" Type=\"" +
            type +
            "officeDocument\" Target=\"xl/workbook.xml\"/><Relationship Id=\"rId2\" "
            "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
            "core-properties\" Target=\"docProps/core.xml\"/><Relationship Id=\"rId3\" "
            "Type=\"" +
            type +
            "extended-properties\" Target=\"docProps/app.xml\"/>"
            "<Relationship Id=\"rId4\" Type=\"" +
            type +
            "custom-properties\" "
            "Target=\"docProps/custom.xml\"/></Relationships>";
        putPart("_rels/.rels", out);
        zip_.finish();
    }

private:
    // A worksheet of the workbook, as workbook.xml lists it.
    struct Sheet {
        std::string name, part;
        std::size_t columns = 0;
        uint32_t rows = 0;  // below the header
    };
    // What the contents say of a table.
    struct Entry {
        std::string name;
        std::size_t index = 0;  // Section::index, as Damage::table names it
        uint64_t storedRows = 0, rows = 0;
        std::string columns;  // a line per column: name, kind, width
        std::vector<std::string> sheets;
        std::array<uint64_t, Diagnostics::kKinds> reported{};  // at begin: the counts so far
    };

    void putPart(const std::string& name, const std::string& text) {
        zip_.begin(name);
        zip_.buffer() = text;
        zip_.end();
    }

    // The sheet's XML up to its rows, and its header row's start.
    static void openSheet(std::string& out, const std::vector<double>& widths, bool selected) {
        out += kXmlHead;
        out += "<worksheet xmlns=\"" + std::string(kMain) + "\" xmlns:r=\"" +
               std::string(kRelations) +
               "\"><sheetPr><pageSetUpPr fitToPage=\"1\"/></sheetPr>"
               "<sheetViews><sheetView workbookViewId=\"0\"";
        if (selected) out += " tabSelected=\"1\"";
        if (widths.empty()) {
            out += "/></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/><sheetData>";
            return;
        }
        out +=
            "><pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" "
            "state=\"frozen\"/><selection pane=\"bottomLeft\" activeCell=\"A2\" "
            "sqref=\"A2\"/></sheetView></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>"
            "<cols>";
        for (std::size_t c = 0; c < widths.size(); ++c) {
            out += "<col min=\"" + std::to_string(c + 1) + "\" max=\"" + std::to_string(c + 1) +
                   "\" width=\"";
            append_number(out, widths[c]);
            out += "\" customWidth=\"1\"/>";
        }
        out += "</cols><sheetData><row r=\"1\">";
    }

    // The sheet's XML after its rows: the autofilter, then what `links` holds, then the
    // print setup.
    static void closeSheet(std::string& out, const Sheet& sheet, const std::string& links) {
        if (sheet.columns == 0) {
            out += "</sheetData>";
        } else {
            out += "</sheetData><autoFilter ref=\"A1:" + column_name(sheet.columns - 1) +
                   std::to_string(sheet.rows + 1) + "\"/>";
        }
        out += links;
        out +=
            "<pageMargins left=\"0.5\" right=\"0.5\" top=\"0.75\" bottom=\"0.75\" "
            "header=\"0.3\" footer=\"0.3\"/><pageSetup orientation=\"landscape\" "
            "fitToWidth=\"1\" fitToHeight=\"0\"/><headerFooter><oddHeader>&amp;L&amp;A"
            "</oddHeader><oddFooter>&amp;R&amp;P / &amp;N</oddFooter></headerFooter>"
            "</worksheet>";
    }

    void startSheet() {
        const std::string name = sheetNames_.take(table_.name);
        entries_.back().sheets.push_back(name);
        sheets_.push_back({name,
                           "xl/worksheets/sheet" + std::to_string(sheets_.size() + 1) + ".xml",
                           widths_.size(), 0});
        zip_.begin(sheets_.back().part);
        std::string& out = zip_.buffer();
        openSheet(out, widths_, false);
        if (!widths_.empty()) {
            for (const std::string& column : table_.columns) header(out, column);
            out += "</row>";
        }
        rowInSheet_ = 0;
        zip_.maybeFlush();
    }

    void endSheet() {
        sheets_.back().rows = rowInSheet_;
        closeSheet(zip_.buffer(), sheets_.back(), "");
        zip_.end();
    }

    void header(std::string& out, const std::string& name) { textCell(out, name, kHeader); }

    // A text cell of text (UTF-8) in a given style, appended; cut to what a cell holds.
    void textCell(std::string& out, std::string_view text, Style style) {
        text = text.substr(0, cell_bytes(text));
        const std::size_t cell = out.size();
        out.resize(cell + kTextAt + text.size() + kCellTags);
        char* const at = out.data() + cell;
        std::memcpy(at + kTextAt, text.data(), text.size());
        const std::string_view placed(at + kTextAt, text.size());
        char* const end = finish_text_cell(out, at, placed, scan_text(placed), style, escaped_);
        out.resize(static_cast<std::size_t>(end - out.data()));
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

    // A number cell, appended.
    static void number(std::string& out, Style style, auto value) {
        out += number_start(style);
        append_number(out, value);
        out += kNumberEnd;
    }

    // The same put down at `at`; its end.
    static char* putNumber(char* at, Style style, auto value) {
        at = put(at, number_start(style));
        at = std::to_chars(at, at + kNumberRoom, value).ptr;
        return put(at, kNumberEnd);
    }

    // Puts the cell of `column` down at `at`, in the room row() made; its end. A text's
    // characters are put where a plain text cell has them and made whole there.
    char* cell(std::string& out, const rbs::Record& record, std::size_t column, char* at) {
        const rbs::Value& v = record.values[column];
        const bool isoDates = cells_.options().dates == ValueOptions::Dates::Iso;
        if (v.kind == rbs::Kind::Null) return put(at, kEmptyCell);
        // Through a pattern, a time is its text, as a date through one is.
        if (v.kind == rbs::Kind::Time && cells_.options().timePattern.empty())
            return putNumber(at, kTime, v.time / 86400.0);
        if (v.kind == rbs::Kind::Date && isoDates && v.integer >= kFirstSerialDay &&
            v.integer <= kLastSerialDay)
            return putNumber(at, kDate, v.integer - kSerialEpoch);
        // A number, which is never an escape's nor empty, is put down in its cell: the
        // shortest text that reads back as the same double (value_text.h), a money amount's
        // exact decimal.
        const bool number = v.kind == rbs::Kind::Integer || v.kind == rbs::Kind::Real ||
                            v.kind == rbs::Kind::Double || v.kind == rbs::Kind::Money;
        const std::string_view start = number_start(v.kind == rbs::Kind::Money ? kMoney : kPlain);
        char* const value = number ? at + start.size() : at + kTextAt;
        const rbs::Put made = cells_.put(record, column, value);
        const auto size = static_cast<std::size_t>(made.end - value);
        // A null (damage, or not finite) and an empty text are an empty cell: a spreadsheet
        // has no empty string.
        if (made.kind == CellKind::Null || size == 0) return put(at, kEmptyCell);
        if (made.kind == CellKind::Number) {
            if (!number) std::memmove(at + start.size(), value, size);
            put(at, start);
            return put(at + start.size() + size, kNumberEnd);
        }
        // A text in a number's place (not finite) goes where a text cell has its characters.
        if (number) std::memmove(at + kTextAt, value, size);
        if (v.kind == rbs::Kind::Date && isoDates)
            diagnostics_.report(Diagnostics::DateBefore1900, record, column);
        std::string_view text(at + kTextAt, size);
        const std::size_t fits = cell_bytes(text);
        if (fits < text.size()) {
            diagnostics_.report(Diagnostics::TextCut, record, column);
            text = text.substr(0, fits);
        }
        // Wider than its column: it wraps (a note, mostly), as a text with a line break.
        const TextScan scan = scan_text(text);
        const bool wide = static_cast<double>(scan.characters) >= widths_[column];
        return finish_text_cell(out, at, text, scan, scan.lineBreak || wide ? kWrapped : kPlain,
                                escaped_);
    }

    void writeContents() {
        const std::vector<double> widths = {24, 24, 12, 12, 60, 40};
        Sheet contents{contentsName_, "xl/worksheets/contents.xml", widths.size(),
                       static_cast<uint32_t>(entries_.size())};
        zip_.begin(contents.part);
        std::string& out = zip_.buffer();
        openSheet(out, widths, true);
        for (const char* name :
             {"Table", "Sheets", "Rows stored", "Rows read", "Reported", "Columns (kind, width)"})
            header(out, name);
        out += "</row>";
        std::string links = "<hyperlinks>";
        uint32_t r = 1;
        for (const Entry& entry : entries_) {
            out += "<row r=\"" + std::to_string(++r) + "\">";
            contentsCell(out, entry.name, kPlain);
            std::string sheets;
            for (const std::string& sheet : entry.sheets)
                sheets += (sheets.empty() ? "" : ", ") + sheet;
            contentsCell(out, sheets, kPlain);
            links += "<hyperlink ref=\"B" + std::to_string(r) + "\" location=\"";
            append_xml(links, quoted_sheet(entry.sheets.front()) + "!A1");
            links += "\" display=\"";
            append_xml(links, entry.sheets.front());
            links += "\"/>";
            number(out, kPlain, entry.storedRows);
            number(out, kPlain, entry.rows);
            std::string reported;
            // The reader's damage of the table (complete once every table is read), then
            // the reports about values.
            for (const rbs::Damage& d : cells_.damage().entries()) {
                if (d.table != entry.index) continue;
                reported += (reported.empty() ? "" : "\n") + rbs::describe(d, cells_.codepage());
            }
            for (int k = 0; k < Diagnostics::kKinds; ++k) {
                if (entry.reported[k] == 0) continue;
                reported += (reported.empty() ? "" : "\n") + std::to_string(entry.reported[k]) +
                            " \u00d7 " + Diagnostics::describe(static_cast<Diagnostics::Kind>(k));
            }
            contentsCell(out, reported, kWrapped);
            contentsCell(out, entry.columns, kWrapped);
            out += "</row>";
            zip_.maybeFlush();
        }
        links += "</hyperlinks>";
        closeSheet(zip_.buffer(), contents, entries_.empty() ? "" : links);
        zip_.end();
        sheets_.insert(sheets_.begin(), contents);
    }

    // A text cell of the contents, cut to what a cell holds.
    void contentsCell(std::string& out, const std::string& value, Style style) {
        if (value.empty())
            out += kEmptyCell;
        else
            textCell(out, value, style);
    }

    void writeProperties() {
        const std::string& version = facts_.version;
        const std::string& codepage = facts_.codepage;
        const std::string& time = facts_.time;
        const std::string& source = facts_.source;
        std::string out(kXmlHead);
        out +=
            "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/"
            "metadata/core-properties\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
            "xmlns:dcterms=\"http://purl.org/dc/terms/\" xmlns:xsi=\"http://www.w3.org/2001/"
            "XMLSchema-instance\"><dc:title>";
        append_xml(out, facts_.title);
        out += "</dc:title><dc:subject>";
        append_xml(out, "R:BASE database " + source);
        out += "</dc:subject><dc:creator>rbs " + version + "</dc:creator><dc:description>";
        append_xml(out, "Exported by rbs " + version + " from " + source + " (code page " +
                            codepage + ") at " + time);
        out += "</dc:description><dcterms:created xsi:type=\"dcterms:W3CDTF\">" + time +
               "</dcterms:created></cp:coreProperties>";
        putPart("docProps/core.xml", out);

        out.assign(kXmlHead);
        out +=
            "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/"
            "extended-properties\"><Application>rbs</Application></Properties>";
        putPart("docProps/app.xml", out);

        out.assign(kXmlHead);
        out +=
            "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/"
            "custom-properties\" xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/"
            "2006/docPropsVTypes\">";
        int id = 2;  // the first a property may take
        for (const auto& [name, value] : {std::pair<const char*, std::string>{"Source", source},
                                          {"Exported", time},
                                          {"rbs version", version},
                                          {"Code page", codepage}}) {
            out += "<property fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" pid=\"" +
                   std::to_string(id++) + "\" name=\"" + name + "\"><vt:lpwstr>";
            append_xml(out, value);
            out += "</vt:lpwstr></property>";
        }
        out += "</Properties>";
        putPart("docProps/custom.xml", out);
    }

    Cells& cells_;
    Diagnostics& diagnostics_;
    uint32_t sheetRows_;
    ExportFacts facts_;
    std::string contentsName_;
    ZipWriter zip_;
    SheetNames sheetNames_;
    std::vector<Sheet> sheets_;  // every table's, in the order written
    std::vector<Entry> entries_;
    TableOut table_;
    std::vector<double> widths_;  // of the table's columns
    std::size_t rowRoom_ = 0;     // the room a row takes besides its values'
    uint32_t rowInSheet_ = 0;     // rows below the header so far
    std::string escaped_;         // a text's escaped form
};

}  // namespace

bool haveXlsx() { return true; }

std::unique_ptr<Writer> makeXlsxWriter(Cells& cells, Diagnostics& diagnostics,
                                       const std::string& path, const std::string& target,
                                       const std::string& source, uint32_t sheetRows) {
    return std::make_unique<XlsxWriter>(cells, diagnostics, path, target, source, sheetRows);
}

#else

bool haveXlsx() { return false; }

std::unique_ptr<Writer> makeXlsxWriter(Cells&, Diagnostics&, const std::string&,
                                       const std::string& target, const std::string&, uint32_t) {
    throw Failure(kExitUsage, target + ": this rbs was built without zlib");
}

#endif

}  // namespace rbs::cli

// SPDX-License-Identifier: MIT
// html_writer.cpp - see html_writer.h.
#include "html_writer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "damage.h"
#include "export_facts.h"

namespace rbs::cli {

namespace {

// Whether none of eight bytes needs the slow look: a control character, DEL, & < > or ". The
// zero-byte and less-than tests of the words hold for any byte order.
bool html_plain_word(uint64_t w) {
    // Multiplying a byte value by kOnes copies it into the eight bytes of a word, and kHighs picks
    // out their top bits.
    constexpr uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
    // Subtracting one turns a zero byte into 0xFF and so sets its top bit, while ~v drops bytes
    // whose top bit was set already. A borrow can mark a further byte wrongly, but only when a
    // zero byte lies below it, so the yes or no answer stays exact.
    const auto hasZeroByte = [](uint64_t v) { return ((v - kOnes) & ~v & kHighs) != 0; };
    // The same test with 0x20 in place of one: 0x1F - 0x20 borrows and sets the top bit, 0x20 -
    // 0x20 leaves it clear. Bytes from 0x80 up are masked out by ~w, so UTF-8 sequences count as
    // plain.
    const bool hasControl = ((w - 0x20 * kOnes) & ~w & kHighs) != 0;
    // XOR with a repeated character makes the bytes equal to it zero, which turns the search for
    // that character into the zero-byte test.
    return !hasControl && !hasZeroByte(w ^ '&' * kOnes) && !hasZeroByte(w ^ '<' * kOnes) &&
           !hasZeroByte(w ^ '>' * kOnes) && !hasZeroByte(w ^ '"' * kOnes) &&
           !hasZeroByte(w ^ 0x7F * kOnes);
}

// Whether text goes out as it is.
bool html_plain(std::string_view text) {
    std::size_t i = 0;
    for (uint64_t w; text.size() - i >= 8; i += 8) {
        // memcpy, because the text may start at an address that is not aligned for a uint64_t.
        std::memcpy(&w, text.data() + i, sizeof w);
        if (!html_plain_word(w)) return false;
    }
    for (; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        // Tabs and line breaks fail here although appendHtmlText copies them unchanged. That costs
        // row() a second pass over such a value but does not alter the output.
        if (b < 0x20 || b == 0x7F || b == '&' || b == '<' || b == '>' || b == '"') return false;
    }
    return true;
}

}  // namespace

// Appends to out and leaves what it already holds. text must not point into out, because out may
// reallocate as it grows.
void appendHtmlText(std::string& out, std::string_view text) {
    // A control character's picture, U+2400 + b (U+2421 for DEL): in UTF-8, E2 90 80+b.
    char picture[] = {'\xE2', '\x90', 0, 0};
    // Start of the run that is seen but not yet copied. For "a<b" the '<' at 1 writes "a" and
    // "&lt;" and moves plain to 2; the append after the loop writes "b".
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Eight at a time over the characters that go out as they are.
        for (uint64_t w; text.size() - i >= 8; i += 8) {
            std::memcpy(&w, text.data() + i, sizeof w);
            if (!html_plain_word(w)) break;
        }
        // The word loop can use up the text exactly, and text[i] would then lie past its end.
        if (i == text.size()) break;
        const auto b = static_cast<unsigned char>(text[i]);
        const char* escape = picture;
        switch (b) {
            case '&': escape = "&amp;"; break;
            case '<': escape = "&lt;"; break;
            case '>': escape = "&gt;"; break;
            case '"': escape = "&quot;"; break;
            case '\t':
            case '\n':
            // This continues the for loop, so the byte stays in the pending run and is copied with
            // it later.
            case '\r': continue;
            default:
                if (b >= 0x20 && b != 0x7F) continue;
                // Byte 0x01 gives E2 90 81, which is U+2401; DEL gives E2 90 A1, which is U+2421.
                // The third byte is at least 0x80, so even a NUL in the text leaves picture a full
                // C string, ended by its fourth byte.
                picture[2] = static_cast<char>(0x80 + (b == 0x7F ? 0x21 : b));
        }
        out.append(text.data() + plain, i - plain);
        out += escape;
        plain = i + 1;
    }
    out.append(text.data() + plain, text.size() - plain);
}

namespace {

// Rows a page shows, and rows in a table's first <tbody>.
constexpr std::size_t kPage = 200;
// Rows of a table written as rows; the rest are held back as data the browser does not lay
// out, in blocks of kBlock rows (html_writer.h).
constexpr std::size_t kKept = 1000;
constexpr std::size_t kBlock = 5000;
constexpr std::string_view kHeldOpen = "<script type=\"text/html\" class=held>\n";

constexpr std::string_view kHead = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="generator" content="rbs">
<title>)";

constexpr std::string_view kStyle = R"(</title>
<style>
body{margin:0;padding:0 1.5em 2em;font:14px/1.4 system-ui,sans-serif;color:#222;background:#fff}
h1{font-size:1.6em;margin:.8em 0 .2em}
h2{font-size:1.25em;margin:1.4em 0 .4em}
table{border-collapse:collapse}
th,td{border:1px solid #ccc;padding:.15em .5em;vertical-align:top;text-align:left}
td{white-space:pre-wrap;max-width:40em;overflow-wrap:anywhere}
.r{text-align:right;font-variant-numeric:tabular-nums}
td.r{white-space:nowrap;overflow-wrap:normal}
caption{position:absolute;width:1px;height:1px;overflow:hidden;clip-path:inset(50%)}
.facts{margin:0 0 .6em;color:#555}
.back{font-size:.8em;font-weight:normal;margin-left:.8em}
th button{font:inherit;font-weight:bold;border:0;background:none;padding:0;cursor:pointer;text-align:inherit}
th[aria-sort=ascending] button::after{content:" \25B2"}
th[aria-sort=descending] button::after{content:" \25BC"}
.wrap{max-height:85vh;overflow:auto;border:1px solid #ccc;width:max-content;max-width:100%}
.wrap table{border:0}
.wrap thead th{position:sticky;top:0;background:#eef;z-index:1;border-top:0}
tbody tr:nth-child(even){background:#f6f6f6}
tbody.more{display:none}
table.paged tbody.more{display:table-row-group}
table.paged tbody tr{display:none}
table.paged tbody tr.on{display:table-row}
.bar{margin:.3em 0;display:flex;gap:.6em;align-items:center}
.controls{height:2em;overflow:hidden}
.contents td{white-space:normal}
nav.contents td{white-space:nowrap}
nav.contents td.state{min-width:12em}
.summary{white-space:nowrap;min-height:1.4em;margin:.5em 0}
.kind{color:#666}
.reported{color:#a00}
.read p{margin:.4em 0 .2em}
.read ul{margin:0;padding-left:1.5em}
.rest{max-width:50em;display:none}
@media print{body{padding:0}.wrap{max-height:none;overflow:visible;border:0;width:auto}.wrap thead th{position:static}thead{display:table-header-group}tr{break-inside:avoid}tbody.more,table.paged tbody{display:table-row-group}table.paged tbody tr{display:table-row}table.paged tbody tr.made{display:none}.rest{display:block}.bar,.back{display:none}td{max-width:none}}
</style>
<noscript><style>tbody.more{display:table-row-group}.controls{display:none}.rest{display:block}</style></noscript>
</head>
<body>
<header><h1>)";

// Pages the tables that have more than one page, and gives every table a filter box.
constexpr std::string_view kScriptStart = R"(<script>
(function () {
  "use strict";
  var PAGE = )";
constexpr std::string_view kScriptBlock = ", BLOCK = ";
constexpr std::string_view kScript = R"js(;
  // A cell's text in a held-back row's markup: & < > " are its only references.
  var references = {"&amp;": "&", "&lt;": "<", "&gt;": ">", "&quot;": "\""};
  function unescape(text) {
    return text.indexOf("&") < 0 ? text
      : text.replace(/&(amp|lt|gt|quot);/g, function (r) { return references[r]; });
  }
  // What was read of each table, said at its end, into its state cell in the contents, and
  // the whole read into the contents' status line: one change, announced once.
  document.querySelectorAll(".read").forEach(function (read) {
    var state = document.querySelector('#contents a[href="#' + read.id + '"]');
    if (state) state.textContent = read.dataset.state;
  });
  document.getElementById("summary").textContent =
    document.querySelector("#read-all p").textContent;
  document.querySelectorAll("table.data").forEach(function (table) {
    var kept = Array.prototype.slice.call(table.tBodies).reduce(function (all, body) {
      return all.concat(Array.prototype.slice.call(body.rows));
    }, []);
    // The rows held back: per block its rows' markup, split when first needed.
    var section = table.closest("section");
    var blocks = Array.prototype.slice.call(section.querySelectorAll("script.held"));
    var split = [], made = [];
    function markups(b) {
      // A block is "\n<tr>ROW</tr>\n<tr>ROW</tr>\n": no value holds a "<".
      if (!split[b]) split[b] = blocks[b].text.split("<tr>").slice(1).map(function (m) {
        return m.slice(0, -"</tr>\n".length);
      });
      return split[b];
    }
    function markup(i) {
      var j = i - kept.length;
      return markups(Math.floor(j / BLOCK))[j % BLOCK];
    }
    var total = kept.length +
      (blocks.length ? (blocks.length - 1) * BLOCK + markups(blocks.length - 1).length : 0);
    // Row i as a table row: a held-back one is made when first shown.
    function row(i) {
      if (i < kept.length) return kept[i];
      if (!made[i]) {
        made[i] = document.createElement("tr");
        made[i].className = "made";
        made[i].innerHTML = markup(i);
      }
      return made[i];
    }
    function cells(i) {
      var r = i < kept.length ? kept[i] : made[i];
      return r ? Array.prototype.map.call(r.cells, function (cell) { return cell.textContent; })
        : markup(i).split(/<td(?: class=r)?>/).slice(1).map(unescape);
    }
    // The rows in the order shown (null: as read), and those the filter lets through.
    var order = null, matches = null, shown = [], page = 0, texts = null;
    function at(p) { return matches ? matches[p] : order ? order[p] : p; }
    var bar = section.querySelector(".bar");
    if (!bar) return;  // a table of no columns
    var filter = document.createElement("input");
    filter.type = "search";
    filter.placeholder = "Filter rows";
    filter.setAttribute("aria-label", "Filter the rows of " + table.dataset.name);
    var prev = document.createElement("button"), next = document.createElement("button");
    prev.type = next.type = "button";
    prev.textContent = "\u2039 Previous";
    next.textContent = "Next \u203a";
    // Announced when the reader pages or filters, not as the page opens (role set below).
    var status = document.createElement("span");
    bar.append(filter, prev, next, status);
    table.classList.add("paged");
    var body = table.tBodies[table.tBodies.length - 1];
    function show() {
      var count = matches ? matches.length : total;
      var pages = Math.max(1, Math.ceil(count / PAGE));
      page = Math.min(Math.max(page, 0), pages - 1);
      shown.forEach(function (r) { r.classList.remove("on"); });
      shown = [];
      for (var p = page * PAGE; p < Math.min(count, (page + 1) * PAGE); ++p) {
        var i = at(p), r = row(i);
        // A kept row in the order read stands in its place already.
        if (order || i >= kept.length) body.appendChild(r);
        r.classList.add("on");
        shown.push(r);
      }
      var first = count ? page * PAGE + 1 : 0;
      status.textContent = "rows " + first.toLocaleString() + "\u2013" +
        (page * PAGE + shown.length).toLocaleString() + " of " + count.toLocaleString() +
        (matches ? " matching (" + total.toLocaleString() + " in all)" : "");
      prev.disabled = page === 0;
      next.disabled = page >= pages - 1;
    }
    prev.addEventListener("click", function () { page -= 1; show(); });
    next.addEventListener("click", function () { page += 1; show(); });
    function refilter() {
      var words = filter.value.toLowerCase();
      // Cells apart, so that no match spans two (a filter box holds no line break).
      if (words && texts === null) {
        texts = [];
        for (var i = 0; i < total; ++i) texts.push(cells(i).join("\n").toLowerCase());
      }
      matches = null;
      if (words) {
        matches = [];
        for (var p = 0; p < total; ++p) {
          var j = order ? order[p] : p;
          if (texts[j].indexOf(words) >= 0) matches.push(j);
        }
      }
      page = 0;
      show();
    }
    filter.addEventListener("input", refilter);
    // A click on a column's name sorts by it, again the other way: numbers as numbers,
    // the rest (ISO dates and times included) as text, empty cells last; ties as they were.
    var heads = table.tHead ? Array.prototype.slice.call(table.tHead.rows[0].cells) : [];
    var number = /^-?(\d+\.?\d*|\.\d+)(e[-+]?\d+)?$/i;
    heads.forEach(function (th, c) {
      var button = document.createElement("button");
      button.type = "button";
      button.textContent = th.textContent;
      th.textContent = "";
      th.appendChild(button);
      button.addEventListener("click", function () {
        var up = th.getAttribute("aria-sort") !== "ascending";
        heads.forEach(function (h) { h.removeAttribute("aria-sort"); });
        th.setAttribute("aria-sort", up ? "ascending" : "descending");
        var keyed = [];
        for (var p = 0; p < total; ++p) {
          var i = order ? order[p] : p, t = cells(i)[c];
          keyed.push({i: i, p: p, t: t, n: number.test(t) ? parseFloat(t) : null});
        }
        keyed.sort(function (a, b) {
          if ((a.t === "") !== (b.t === "")) return a.t === "" ? 1 : -1;
          var d = a.n !== null && b.n !== null ? a.n - b.n : a.t < b.t ? -1 : a.t > b.t ? 1 : 0;
          return (up ? d : -d) || a.p - b.p;
        });
        order = keyed.map(function (k) { return k.i; });
        refilter();
      });
    });
    show();
    status.setAttribute("role", "status");
  });
})();
</script>
</body>
</html>
)js";

std::string thousands(uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where a multiple of three digits remains: 1234567 gets one before index
        // 1 and one before index 4, giving 1,234,567. The i > 0 test keeps 123456 from starting
        // with one.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

class HtmlWriter final : public Writer {
public:
    HtmlWriter(Cells& cells, Diagnostics& diagnostics, const std::string& database)
        : cells_(cells),
          diagnostics_(diagnostics),
          facts_(exportFacts(database, cells.codepage())),
          plainForms_(cells.options().dates != ValueOptions::Dates::Pattern &&
                      cells.options().timePattern.empty()) {}

    bool listsTablesFirst() const override { return true; }

    // The contents, first in the document: what the catalog says of each table. What is
    // read of it goes into its state cell (a link to the table's own line of it) once known.
    void contents(const std::vector<TableOut>& tables) override {
        start();
        told_ = true;
        std::string& out = sink_->buffer();
        out += "<nav class=\"contents\" id=\"contents\"><h2>Contents</h2>\n";
        if (tables.empty()) {
            out += "<p>The database has no tables.</p>\n";
        } else {
            out +=
                "<table><caption>The tables</caption><thead><tr><th scope=col>Table"
                "<th scope=col>Columns (kind, width)<th scope=col class=r>Rows stored"
                "<th scope=col>Read</thead>\n<tbody>\n";
        }
        for (const TableOut& table : tables) {
            Entry entry = entry_for(table);
            out += "<tr><td><a href=\"#" + entry.id + "\">";
            appendHtmlText(out, entry.name);
            out += "</a><td>";
            for (std::size_t c = 0; c < table.columns.size(); ++c) {
                const rbs::Column& def = table.section->columns[c];
                if (c > 0) out += "<br>";
                appendHtmlText(out, table.columns[c]);
                out += " <span class=kind>" + std::string(rbs::columnTypeName(def.type)) + ", " +
                       std::to_string(def.width) + "</span>";
            }
            out += "<td class=r>" + (fromCatalog_ ? thousands(entry.storedRows) : "") +
                   "<td class=state><a href=\"#" + entry.id + "-read\">at its end</a></tr>\n";
            entries_.push_back(std::move(entry));
        }
        if (!tables.empty()) out += "</tbody></table>\n";
        out +=
            "<p class=summary id=summary role=status>What was read of each table, and any "
            "damage found, is said at its end.</p>\n</nav>\n<main>\n";
        sink_->maybeFlush();
    }

    void begin(const TableOut& table) override {
        // A writer not told the tables (a query's result) lists the one it is given, which
        // has no rows stored.
        if (!told_) {
            fromCatalog_ = false;
            contents({table});
        }
        current_ = find_told(table.section->index);
        if (current_ == entries_.size()) {  // a table the catalog did not list
            entries_.push_back(entry_for(table));
            entries_.back().listed = false;
        } else {
            next_told_ = current_ + 1;
        }
        Entry& entry = entries_[current_];
        entry.begun = true;
        entry.noColumns = table.columns.empty();
        right_.clear();
        for (std::size_t c = 0; c < table.columns.size(); ++c)
            right_.push_back(table.section->columns[c].alignRight);
        for (int k = 0; k < Diagnostics::kKinds; ++k)
            entry.reported[k] = diagnostics_.count(static_cast<Diagnostics::Kind>(k));

        std::string& out = sink_->buffer();
        out += "<section id=\"" + entry.id + "\"><h2>";
        appendHtmlText(out, table.name);
        out += "<a class=back href=\"#contents\">Contents</a></h2>\n";
        // The place of the script's controls, kept from the start so that nothing moves.
        if (!table.columns.empty()) out += "<div class=\"bar controls\"></div>";
        out += "<div class=\"wrap\"><table class=\"data\" data-name=\"";
        appendHtmlText(out, table.name);
        out += "\"><caption>";
        appendHtmlText(out, table.name);
        out += "</caption>";
        // A table without columns has no header row: a row holds at least one cell.
        if (!table.columns.empty()) {
            out += "<thead><tr>";
            for (std::size_t c = 0; c < table.columns.size(); ++c) {
                out += right_[c] ? "<th scope=col class=r>" : "<th scope=col>";
                appendHtmlText(out, table.columns[c]);
            }
            out += "</thead>";
        }
        out += "\n<tbody>\n";
        sink_->maybeFlush();
    }

    void row(const rbs::Record& record) override {
        Entry& entry = entries_[current_];
        // A row without cells is no row of an HTML table: a table of no columns is counted.
        if (right_.empty()) {
            ++entry.rows;
            return;
        }
        std::string& out = sink_->buffer();
        if (entry.rows == kPage) out += "<tbody class=more>\n";
        // Escaped, no value holds a "<": nothing inside can end the block or open a comment.
        // The blocks follow the table, so that it is laid out once, complete, while they load.
        if (entry.rows >= kKept && (entry.rows - kKept) % kBlock == 0) {
            out += entry.rows == kKept ? "</table></div>\n" : "</script>\n";
            out += kHeldOpen;
        }
        ++entry.rows;
        // A cell's tag is put down as a block of 16 bytes; "<tr>", "</tr>\n".
        static constexpr char kCell[2][16] = {"<td>", "<td class=r>"};
        static constexpr std::size_t kCellSize[2] = {4, 12};
        const std::size_t room = cells_.room(record) + 16 * right_.size() + 10;
        char* at = sink_->room(room);
        std::memcpy(at, "<tr>", 4);
        at += 4;
        for (std::size_t c = 0; c < right_.size(); ++c) {
            std::memcpy(at, kCell[right_[c]], 16);
            at += kCellSize[right_[c]];
            // Put down in place; only text that needs escapes is written again: numbers,
            // ISO dates and HH:MM:SS never do (as in the json writer).
            char* const start = at;
            at = cells_.put(record, c, at).end;
            const std::string_view text(start, static_cast<std::size_t>(at - start));
            const rbs::Kind kind = record.values[c].kind;
            const bool dateOrTime = kind == rbs::Kind::Date || kind == rbs::Kind::Time;
            const bool looked = kind == rbs::Kind::Text || (dateOrTime && !plainForms_);
            if (looked && !html_plain(text)) {
                at = sink_->rewrite(
                    start, text, text_, escaped_, room,
                    [](std::string& out, const std::string& cell) { appendHtmlText(out, cell); });
            }
        }
        // The row's end tag: a line break after an open cell would be the cell's.
        std::memcpy(at, "</tr>\n", 6);
        sink_->wrote(at + 6);
    }

    // What was read of the table, under it: known only now.
    void end() override {
        Entry& entry = entries_[current_];
        for (int k = 0; k < Diagnostics::kKinds; ++k)
            entry.reported[k] =
                diagnostics_.count(static_cast<Diagnostics::Kind>(k)) - entry.reported[k];
        std::string& out = sink_->buffer();
        if (entry.rows <= kKept || right_.empty()) {
            out += "</table></div>\n";
        } else {
            out += "</script>\n<p class=rest>This page lays out the first " + thousands(kKept) +
                   " of the " + thousands(entry.rows) +
                   " rows of this table; its script shows every row, page by page. Without "
                   "scripts, or printed, the other " +
                   thousands(entry.rows - kKept) +
                   " are not shown: <code>rbs export -f csv</code> (or <code>-f xlsx</code>) "
                   "writes them all, <code>rbs serve</code> browses them.</p>\n";
        }
        append_read(out, entry);
        out += "</section>\n";
        sink_->maybeFlush();
    }

    // The whole read, at the end of the document: the tables listed but never reached, the
    // damage of no table written (a catalog cut short), and a line of it all, which the
    // script puts into the contents' status line.
    void finish() override {
        if (!told_) contents({});
        std::string& out = sink_->buffer();
        out += "</main>\n<footer id=\"read-all\"><h2>What was read</h2>\n";
        uint64_t rows = 0;
        std::size_t read = 0, damaged = 0;
        for (const Entry& entry : entries_) {
            if (!entry.begun) continue;
            ++read;
            rows += entry.rows;
            damaged += has_damage(entry) ? 1 : 0;
        }
        out += "<p>" + thousands(read) + (read == 1 ? " table, " : " tables, ") + thousands(rows) +
               (rows == 1 ? " row read" : " rows read");
        if (damaged > 0) out += "; damage in " + thousands(damaged) + " of them";
        const std::vector<const rbs::Damage*> elsewhere = damage_of_no_table();
        if (!elsewhere.empty()) out += "; damage beside the tables, below";
        out += damaged == 0 && elsewhere.empty() ? "; no damage found.</p>\n" : ".</p>\n";
        for (const Entry& entry : entries_) {
            if (entry.begun) continue;
            out += "<div class=read id=\"" + entry.id + "-read\" data-state=\"not read\"><p>";
            appendHtmlText(out, entry.name);
            out += ": listed by the catalog, not read.</p></div>\n";
        }
        if (!elsewhere.empty()) {
            out += "<ul class=reported>\n";
            for (const rbs::Damage* d : elsewhere) {
                out += "<li>";
                appendHtmlText(out, rbs::describe(*d, cells_.codepage()));
                out += "\n";
            }
            out += "</ul>\n";
        }
        out += "</footer>\n";
        out += kScriptStart;
        out += std::to_string(kPage);
        out += kScriptBlock;
        out += std::to_string(kBlock);
        out += kScript;
        sink_->flush();
    }

private:
    // What the page says of a table beside its rows.
    struct Entry {
        std::string id, name;
        std::size_t index = 0;    // Section::index, as Damage::table names it
        uint64_t storedRows = 0;  // as the table's directory entry says
        uint64_t rows = 0;        // read
        bool listed = true;       // in the contents
        bool begun = false;       // its rows were read
        bool noColumns = false;
        std::array<uint64_t, Diagnostics::kKinds> reported{};  // at begin: the counts so far
    };

    Entry entry_for(const TableOut& table) const {
        Entry entry;
        entry.id = "t" + std::to_string(entries_.size() + 1);
        entry.name = table.name;
        entry.index = table.section->index;
        entry.storedRows = table.section->storedRows;
        return entry;
    }

    // The first listed table not yet begun that is the section `index`; entries_.size() when
    // there is none.
    std::size_t find_told(std::size_t index) const {
        for (std::size_t i = next_told_; i < entries_.size(); ++i) {
            if (entries_[i].listed && !entries_[i].begun && entries_[i].index == index) {
                return i;
            }
        }
        return entries_.size();
    }

    bool has_damage(const Entry& entry) const {
        for (const rbs::Damage& d : cells_.damage().entries())
            if (d.table == entry.index) return true;
        return false;
    }

    // The damage the reader found that belongs to no table the page holds.
    std::vector<const rbs::Damage*> damage_of_no_table() const {
        std::vector<const rbs::Damage*> found;
        for (const rbs::Damage& d : cells_.damage().entries()) {
            const bool ours = std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) {
                return e.begun && e.index == d.table;
            });
            if (!ours) found.push_back(&d);
        }
        return found;
    }

    // The table's line of what was read: its rows against those stored, its damage so far
    // (the reader's, then the reports about values). data-state is the contents' cell of it.
    void append_read(std::string& out, const Entry& entry) const {
        std::string items;
        bool damaged = false;
        for (const rbs::Damage& d : cells_.damage().entries()) {
            if (d.table != entry.index) continue;
            damaged = true;
            items += "<li>";
            appendHtmlText(items, rbs::describe(d, cells_.codepage()));
            items += "\n";
        }
        uint64_t reported = 0;
        for (int k = 0; k < Diagnostics::kKinds; ++k) {
            if (entry.reported[k] == 0) continue;
            reported += entry.reported[k];
            items += "<li>" + thousands(entry.reported[k]) + " \u00d7 ";
            appendHtmlText(items, Diagnostics::describe(static_cast<Diagnostics::Kind>(k)));
            items += "\n";
        }
        std::string state = thousands(entry.rows);
        if (damaged) state += " \u00b7 damaged";
        if (reported > 0) state += " \u00b7 " + thousands(reported) + " reported";
        out += "<div class=read id=\"" + entry.id + "-read\" data-state=\"" + state + "\"><p>" +
               thousands(entry.rows);
        if (fromCatalog_) {
            out += " of " + thousands(entry.storedRows) +
                   (entry.storedRows == 1 ? " stored row read" : " stored rows read");
        } else {
            out += entry.rows == 1 ? " row" : " rows";
        }
        if (entry.noColumns) out += " (the table has no columns: its rows hold nothing to show)";
        out += items.empty() ? ".</p>" : ":</p><ul class=reported>\n" + items + "</ul>";
        out += "</div>\n";
    }

    // The document's head, before the contents.
    void start() {
        std::string& out = sink_->buffer();
        out += kHead;
        appendHtmlText(out, facts_.title);
        out += kStyle;
        appendHtmlText(out, facts_.title);
        out += "</h1>\n<p class=facts>From <code>";
        appendHtmlText(out, facts_.source);
        out += "</code>, code page ";
        appendHtmlText(out, facts_.codepage);
        out +=
            "; exported <time datetime=\"" + facts_.time + "\">" + facts_.time + "</time> by rbs ";
        appendHtmlText(out, facts_.version);
        out += "</p></header>\n";
    }

    Cells& cells_;
    Diagnostics& diagnostics_;
    ExportFacts facts_;
    bool plainForms_;          // dates and times in forms that never need escapes
    bool told_ = false;        // the contents are written
    bool fromCatalog_ = true;  // the tables are a database's, with rows stored
    std::vector<Entry> entries_;
    std::size_t current_ = 0;    // the entry of the table being written
    std::size_t next_told_ = 0;  // where find_told looks first
    std::vector<bool> right_;    // per column of the table being written
    std::string text_, escaped_;
};

}  // namespace

std::unique_ptr<Writer> makeHtmlWriter(Cells& cells, Diagnostics& diagnostics,
                                       const std::string& database) {
    return std::make_unique<HtmlWriter>(cells, diagnostics, database);
}

std::string_view htmlStyleSheet() {
    constexpr std::string_view open = "<style>\n", close = "</style>";
    const std::size_t start = kStyle.find(open) + open.size();
    return kStyle.substr(start, kStyle.find(close) - start);
}

}  // namespace rbs::cli

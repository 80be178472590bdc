// SPDX-License-Identifier: MIT
// html_writer.cpp - see html_writer.h.
#include "html_writer.h"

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
    constexpr uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
    const auto hasZeroByte = [](uint64_t v) { return ((v - kOnes) & ~v & kHighs) != 0; };
    const bool hasControl = ((w - 0x20 * kOnes) & ~w & kHighs) != 0;
    return !hasControl && !hasZeroByte(w ^ '&' * kOnes) && !hasZeroByte(w ^ '<' * kOnes) &&
           !hasZeroByte(w ^ '>' * kOnes) && !hasZeroByte(w ^ '"' * kOnes) &&
           !hasZeroByte(w ^ 0x7F * kOnes);
}

// Whether text goes out as it is.
bool html_plain(std::string_view text) {
    std::size_t i = 0;
    for (uint64_t w; text.size() - i >= 8; i += 8) {
        std::memcpy(&w, text.data() + i, sizeof w);
        if (!html_plain_word(w)) return false;
    }
    for (; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 || b == 0x7F || b == '&' || b == '<' || b == '>' || b == '"') return false;
    }
    return true;
}

}  // namespace

void appendHtmlText(std::string& out, std::string_view text) {
    // A control character's picture, U+2400 + b (U+2421 for DEL): in UTF-8, E2 90 80+b.
    char picture[] = {'\xE2', '\x90', 0, 0};
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Eight at a time over the characters that go out as they are.
        for (uint64_t w; text.size() - i >= 8; i += 8) {
            std::memcpy(&w, text.data() + i, sizeof w);
            if (!html_plain_word(w)) break;
        }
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
            case '\r': continue;
            default:
                if (b >= 0x20 && b != 0x7F) continue;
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
body{margin:0;padding:0 1.5em 2em;font:14px/1.4 system-ui,sans-serif;color:#222;background:#fff;display:flex;flex-direction:column}
header{order:-2}
nav{order:-1}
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
.contents td{white-space:normal}
.kind{color:#666}
.reported{color:#a00}
.rest{max-width:50em}
@media print{body{display:block;padding:0}.wrap{max-height:none;overflow:visible;border:0;width:auto}.wrap thead th{position:static}thead{display:table-header-group}tr{break-inside:avoid}tbody.more,table.paged tbody{display:table-row-group}table.paged tbody tr{display:table-row}table.paged tbody tr.made{display:none}.rest{display:block}.bar,.back{display:none}td{max-width:none}}
</style>
<noscript><style>tbody.more{display:table-row-group}</style></noscript>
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
    var rest = section.querySelector(".rest");
    if (rest) rest.hidden = true;
    var bar = document.createElement("div");
    bar.className = "bar";
    var filter = document.createElement("input");
    filter.type = "search";
    filter.placeholder = "Filter rows";
    filter.setAttribute("aria-label", "Filter the rows of " + table.dataset.name);
    var prev = document.createElement("button"), next = document.createElement("button");
    prev.type = next.type = "button";
    prev.textContent = "\u2039 Previous";
    next.textContent = "Next \u203a";
    var status = document.createElement("span");
    status.setAttribute("role", "status");
    bar.append(filter, prev, next, status);
    table.parentNode.parentNode.insertBefore(bar, table.parentNode);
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
  });
})();
</script>
</body>
</html>
)js";

std::string thousands(uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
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

    void begin(const TableOut& table) override {
        start();
        Entry entry;
        entry.id = "t" + std::to_string(entries_.size() + 1);
        entry.name = table.name;
        entry.index = table.section->index;
        entry.storedRows = table.section->storedRows;
        right_.clear();
        for (std::size_t c = 0; c < table.columns.size(); ++c) {
            const rbs::Column& def = table.section->columns[c];
            entry.columns.push_back({table.columns[c], rbs::columnTypeName(def.type), def.width});
            right_.push_back(def.alignRight);
        }
        for (int k = 0; k < Diagnostics::kKinds; ++k)
            entry.reported[k] = diagnostics_.count(static_cast<Diagnostics::Kind>(k));

        std::string& out = sink_->buffer();
        out += "<section id=\"" + entry.id + "\"><h2>";
        appendHtmlText(out, table.name);
        out +=
            "<a class=back href=\"#contents\">Contents</a></h2>\n<div class=\"wrap\">"
            "<table class=\"data\" data-name=\"";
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
        entries_.push_back(std::move(entry));
    }

    void row(const rbs::Record& record) override {
        Entry& entry = entries_.back();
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
                text_.assign(text);
                sink_->wrote(start);
                escaped_.clear();
                appendHtmlText(escaped_, text_);
                at = sink_->room(escaped_.size() + room);
                std::memcpy(at, escaped_.data(), escaped_.size());
                at += escaped_.size();
            }
        }
        // The row's end tag: a line break after an open cell would be the cell's.
        std::memcpy(at, "</tr>\n", 6);
        sink_->wrote(at + 6);
    }

    void end() override {
        Entry& entry = entries_.back();
        for (int k = 0; k < Diagnostics::kKinds; ++k)
            entry.reported[k] =
                diagnostics_.count(static_cast<Diagnostics::Kind>(k)) - entry.reported[k];
        if (entry.rows <= kKept) {
            sink_->write("</table></div></section>\n");
            return;
        }
        std::string& out = sink_->buffer();
        out += "</script>\n<p class=rest>This page lays out the first " + thousands(kKept) +
               " of the " + thousands(entry.rows) +
               " rows of this table; its script shows every row, page by page. Without "
               "scripts, or printed, the other " +
               thousands(entry.rows - kKept) +
               " are not shown: <code>rbs export -f csv</code> (or <code>-f xlsx</code>) writes "
               "them all, <code>rbs serve</code> browses them.</p></section>\n";
        sink_->maybeFlush();
    }

    void finish() override {
        start();
        std::string& out = sink_->buffer();
        out += "</main>\n<nav class=\"contents\" id=\"contents\"><h2>Contents</h2>\n";
        if (entries_.empty()) {
            out += "<p>The database has no tables.</p>\n";
        } else {
            out +=
                "<table><caption>The tables</caption><thead><tr><th scope=col>Table"
                "<th scope=col>Columns (kind, width)<th scope=col class=r>Rows stored"
                "<th scope=col class=r>Rows read<th scope=col>Reported</thead>\n<tbody>\n";
        }
        for (const Entry& entry : entries_) {
            out += "<tr><td><a href=\"#" + entry.id + "\">";
            appendHtmlText(out, entry.name);
            out += "</a><td>";
            for (std::size_t c = 0; c < entry.columns.size(); ++c) {
                if (c > 0) out += "<br>";
                appendHtmlText(out, entry.columns[c].name);
                out += " <span class=kind>" + std::string(entry.columns[c].kind) + ", " +
                       std::to_string(entry.columns[c].width) + "</span>";
            }
            out += "<td class=r>" + thousands(entry.storedRows) + "<td class=r>" +
                   thousands(entry.rows) + "<td class=reported>";
            bool first = true;
            // The reader's damage of the table (complete once every table is read), then
            // the reports about values.
            for (const rbs::Damage& d : cells_.damage().entries()) {
                if (d.table != entry.index) continue;
                out += first ? "" : "<br>";
                first = false;
                appendHtmlText(out, rbs::describe(d, cells_.codepage()));
            }
            for (int k = 0; k < Diagnostics::kKinds; ++k) {
                if (entry.reported[k] == 0) continue;
                out += first ? "" : "<br>";
                first = false;
                out += thousands(entry.reported[k]) + " \u00d7 ";
                appendHtmlText(out, Diagnostics::describe(static_cast<Diagnostics::Kind>(k)));
            }
            out += "</tr>\n";
        }
        if (!entries_.empty()) out += "</table>\n";
        out += "</nav>\n";
        out += kScriptStart;
        out += std::to_string(kPage);
        out += kScriptBlock;
        out += std::to_string(kBlock);
        out += kScript;
        sink_->flush();
    }

private:
    struct ColumnEntry {
        std::string name;
        const char* kind;
        int32_t width;
    };
    // What the table of contents says of a table.
    struct Entry {
        std::string id, name;
        std::size_t index = 0;  // Section::index, as Damage::table names it
        std::vector<ColumnEntry> columns;
        uint64_t storedRows = 0;  // as the table's directory entry says
        uint64_t rows = 0;        // read
        std::array<uint64_t, Diagnostics::kKinds> reported{};  // at begin: the counts so far
    };

    // The document's head, before the first table (or the contents of none).
    void start() {
        if (started_) return;
        started_ = true;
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
        out += "</p></header>\n<main>\n";
    }

    Cells& cells_;
    Diagnostics& diagnostics_;
    ExportFacts facts_;
    bool plainForms_;  // dates and times in forms that never need escapes
    bool started_ = false;
    std::vector<Entry> entries_;
    std::vector<bool> right_;  // per column of the table being written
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

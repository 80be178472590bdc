// SPDX-License-Identifier: MIT
// manifest.cpp - see manifest.h.
#include "manifest.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "common.h"
#include "html_writer.h"
#include "platform.h"

namespace rbs::cli {

namespace {

using Json = nlohmann::ordered_json;

Json orNull(const std::string& text) {
    return text.empty() ? Json(nullptr) : Json(readableUtf8(text));
}

// A key that is absent, null or not a string gives an empty string. The type is tested first
// because get would throw on a mismatch, and readManifest is meant to get through a manifest with
// odd fields.
std::string text(const Json& json, const char* key) {
    const auto it = json.find(key);
    return it == json.end() || !it->is_string() ? std::string() : it->get<std::string>();
}

// A path under key, and when it is not UTF-8 its bytes under key_hex.
void putPath(Json& json, const std::string& key, const std::string& path) {
    json[key] = path.empty() && key == "output" ? Json(nullptr) : Json(readableUtf8(path));
    if (!isUtf8(path)) json[key + "_hex"] = hexOf(path);
}

std::string pathOf(const Json& json, const std::string& key) {
    const std::string hex = text(json, (key + "_hex").c_str());
    if (hex.empty() || hex.size() % 2 != 0) return text(json, key.c_str());
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// The parser stores a non-negative whole number as unsigned, so 5 is read as 5, while -5, 5.0, "5"
// and a missing key all give 0.
uint64_t number(const Json& json, const char* key) {
    const auto it = json.find(key);
    return it == json.end() || !it->is_number_unsigned() ? 0 : it->get<uint64_t>();
}

Json fileJson(const ManifestFile& file) {
    Json json = Json::object();
    putPath(json, "path", file.path);
    json["size"] = file.size;
    json["sha256"] = orNull(file.sha256);
    return json;
}

ManifestFile fileOf(const Json& json) {
    return ManifestFile{pathOf(json, "path"), number(json, "size"), text(json, "sha256")};
}

Json toJson(const Manifest& m) {
    Json options = Json::object();
    for (const auto& [key, value] : m.options) options[key] = value;
    Json databases = Json::array();
    for (const ManifestDatabase& d : m.databases) {
        Json inputs = Json::array();
        for (const ManifestFile& f : d.inputs) inputs.push_back(fileJson(f));
        Json tables = Json::array();
        for (const ManifestTable& t : d.tables) {
            tables.push_back(
                Json{{"name", t.name},
                     {"rows_stored", t.storedRows},
                     {"rows_written", t.rowsWritten},
                     {"damage", t.damage},
                     {"output", t.output.path.empty() ? Json(nullptr) : fileJson(t.output)}});
        }
        Json reports = Json::array();
        for (const std::string& line : d.reports) reports.push_back(readableUtf8(line));
        Json database = Json::object();
        putPath(database, "path", d.path);
        database["status"] = statusWord(d.status);
        database["problem"] = orNull(d.problem);
        putPath(database, "output", d.output);
        database["inputs"] = inputs;
        database["tables"] = tables;
        database["reports"] = reports;
        database["started"] = d.started;
        database["finished"] = d.finished;
        databases.push_back(std::move(database));
    }
    return Json{{"tool", "rbs"},        {"version", m.version},           {"options", options},
                {"started", m.started}, {"finished", orNull(m.finished)}, {"databases", databases}};
}

// A CSV field as RFC 4180 has it (the manifest's own fields, not table values).
std::string csvField(const std::string& raw) {
    const std::string value = readableUtf8(raw);
    if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
    std::string out = "\"";
    for (char c : value) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string toCsv(const Manifest& m) {
    std::string out =
        "database,status,problem,data_file_size,data_file_sha256,table,rows_stored,"
        "rows_written,damage,output,output_sha256,database_hex\r\n";
    for (const ManifestDatabase& d : m.databases) {
        const ManifestFile data = d.inputs.empty() ? ManifestFile{} : d.inputs.front();
        const std::string lead = csvField(d.path) + "," + statusWord(d.status) + "," +
                                 csvField(d.problem) + "," + std::to_string(data.size) + "," +
                                 data.sha256 + ",";
        // The path's bytes when its readable form is not them.
        const std::string end = "," + (isUtf8(d.path) ? std::string() : hexOf(d.path)) + "\r\n";
        if (d.tables.empty()) out += lead + ",,,,," + end;
        for (const ManifestTable& t : d.tables) {
            std::string damage;
            for (const std::string& line : t.damage) damage += (damage.empty() ? "" : "; ") + line;
            out += lead + csvField(t.name) + "," + std::to_string(t.storedRows) + "," +
                   std::to_string(t.rowsWritten) + "," + csvField(damage) + "," +
                   csvField(t.output.path) + "," + t.output.sha256 + end;
        }
    }
    return out;
}

// Writes text to DIR/NAME through a temporary beside it and a rename.
void replaceFile(const std::string& dir, const std::string& name, const std::string& text) {
    const std::string path = dir + "/" + name;
    const auto failed = [&](int error) {
        return Failure(kExitOutputFailed, path + ": cannot write: " + std::strerror(error));
    };
    std::string temp = path + ".tmp-XXXXXX";
    const int fd = platform::createTemporary(temp);
    if (fd < 0) throw failed(errno);
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const std::ptrdiff_t n = platform::writeSome(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            platform::removeFile(temp);
            throw failed(error);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // Durable before its name is: a manifest never names outputs it has lost.
    if (::close(fd) != 0 || !platform::syncFiles({temp}) || !platform::replaceFile(temp, path)) {
        const int error = errno;
        platform::removeFile(temp);
        throw failed(error);
    }
    if (!platform::syncDirectory(dir)) throw failed(errno);
}

}  // namespace

const char* statusWord(DatabaseStatus status) {
    switch (status) {
        case DatabaseStatus::Exported: return "exported";
        case DatabaseStatus::Damaged: return "damaged";
        case DatabaseStatus::Incomplete: return "incomplete";
        case DatabaseStatus::Failed: break;
    }
    return "failed";
}

std::optional<DatabaseStatus> statusNamed(std::string_view word) {
    for (const DatabaseStatus status : {DatabaseStatus::Exported, DatabaseStatus::Damaged,
                                        DatabaseStatus::Incomplete, DatabaseStatus::Failed})
        if (word == statusWord(status)) return status;
    return std::nullopt;
}

bool isUtf8(std::string_view text) { return readableUtf8(text) == text; }

std::string readableUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        // The length of the sequence b starts and the least value it may encode (none
        // overlong, none a surrogate, none past U+10FFFF).
        const std::size_t length = b < 0x80                ? 1
                                   : b >= 0xC2 && b < 0xE0 ? 2
                                   : b >= 0xE0 && b < 0xF0 ? 3
                                   : b >= 0xF0 && b < 0xF5 ? 4
                                                           : 0;
        bool valid = length > 0 && i + length <= text.size();
        uint32_t code = length == 1 ? b : b & (0x7F >> length);
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            valid = (c & 0xC0) == 0x80;
            code = code << 6 | (c & 0x3F);
        }
        if (valid && length == 3) valid = code >= 0x800 && (code < 0xD800 || code > 0xDFFF);
        if (valid && length == 4) valid = code >= 0x10000 && code <= 0x10FFFF;
        if (!valid) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

std::string hexOf(std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (const char c : text) {
        hex += kHex[static_cast<unsigned char>(c) >> 4];
        hex += kHex[static_cast<unsigned char>(c) & 15];
    }
    return hex;
}

std::optional<Manifest> readManifest(const std::string& dir) {
    std::ifstream in(dir + "/manifest.json", std::ios::binary);
    if (!in) return std::nullopt;
    // Read whole, then parsed: the parser takes a stream a character at a time, at a third of
    // the speed.
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const Json json = Json::parse(whole, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    Manifest m;
    m.version = text(json, "version");
    m.started = text(json, "started");
    m.finished = text(json, "finished");
    if (const auto it = json.find("options"); it != json.end() && it->is_object())
        for (const auto& [key, value] : it->items())
            m.options.emplace_back(key, value.is_string() ? value.get<std::string>() : "");
    const auto databases = json.find("databases");
    if (databases == json.end() || !databases->is_array()) return m;
    for (const Json& d : *databases) {
        if (!d.is_object()) continue;
        const std::optional<DatabaseStatus> status = statusNamed(text(d, "status"));
        if (!status) continue;
        ManifestDatabase db;
        db.path = pathOf(d, "path");
        db.status = *status;
        db.problem = text(d, "problem");
        db.output = pathOf(d, "output");
        db.started = text(d, "started");
        db.finished = text(d, "finished");
        if (const auto it = d.find("inputs"); it != d.end() && it->is_array())
            for (const Json& f : *it)
                if (f.is_object()) db.inputs.push_back(fileOf(f));
        if (const auto it = d.find("reports"); it != d.end() && it->is_array())
            for (const Json& r : *it)
                if (r.is_string()) db.reports.push_back(r.get<std::string>());
        if (const auto it = d.find("tables"); it != d.end() && it->is_array()) {
            for (const Json& t : *it) {
                if (!t.is_object()) continue;
                ManifestTable table;
                table.name = text(t, "name");
                table.storedRows = number(t, "rows_stored");
                table.rowsWritten = number(t, "rows_written");
                if (const auto damage = t.find("damage"); damage != t.end() && damage->is_array())
                    for (const Json& line : *damage)
                        if (line.is_string()) table.damage.push_back(line.get<std::string>());
                if (const auto output = t.find("output"); output != t.end() && output->is_object())
                    table.output = fileOf(*output);
                db.tables.push_back(std::move(table));
            }
        }
        m.databases.push_back(std::move(db));
    }
    return m;
}

void writeManifest(const std::string& dir, const Manifest& manifest) {
    // Every string is valid UTF-8 already (paths through readableUtf8): replace is a guard.
    replaceFile(dir, "manifest.json",
                toJson(manifest).dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
    replaceFile(dir, "manifest.csv", toCsv(manifest));
}

void writeHtmlIndex(const std::string& dir, const Manifest& manifest) {
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>Databases</title>\n</head>\n<body>\n<h1>Databases</h1>\n<table>\n"
        "<tr><th>database</th><th>status</th><th>tables</th><th>rows</th><th>problem</th></tr>\n";
    for (const ManifestDatabase& d : manifest.databases) {
        uint64_t rows = 0;
        for (const ManifestTable& t : d.tables) rows += t.rowsWritten;
        page += "<tr><td>";
        if (d.output.empty()) {
            appendHtmlText(page, d.path);
        } else {
            page += "<a href=\"";
            // The output path as a relative URL: each byte outside the unreserved set escaped.
            static const char kHex[] = "0123456789ABCDEF";
            for (const char c : d.output) {
                const auto b = static_cast<unsigned char>(c);
                if (std::isalnum(b) != 0 || c == '/' || c == '-' || c == '_' || c == '.' ||
                    c == '~') {
                    page += c;
                } else {
                    page += '%';
                    page += kHex[b >> 4];
                    page += kHex[b & 15];
                }
            }
            page += "\">";
            appendHtmlText(page, d.path);
            page += "</a>";
        }
        page += "</td><td>";
        appendHtmlText(page, statusWord(d.status));
        page += "</td><td>" + std::to_string(d.tables.size()) + "</td><td>" + std::to_string(rows) +
                "</td><td>";
        appendHtmlText(page, d.problem);
        page += "</td></tr>\n";
    }
    page += "</table>\n</body>\n</html>\n";
    replaceFile(dir, "index.html", page);
}

std::string utcNow() {
    const std::time_t now = std::time(nullptr);
    // The format ends in a literal Z, which holds only because the calendar time is taken in UTC.
    // The result is 20 characters, well within the buffer.
    const std::tm tm = platform::utcCalendar(now);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buffer;
}

}  // namespace rbs::cli

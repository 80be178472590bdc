// SPDX-License-Identifier: MIT
// export_facts.cpp - see export_facts.h. RBS_VERSION comes from the build.
#include "export_facts.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "names.h"
#include "platform.h"
#include "utf8_path.h"

#ifndef RBS_VERSION
#define RBS_VERSION "0"
#endif

namespace rbs::cli {

namespace {

// The variable counts only when all of it is a number that fits: "123x", an empty value or one out
// of range is passed over without a message and the clock is used.
std::time_t export_time() {
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) {
        long long seconds = 0;
        const auto [end, error] = std::from_chars(epoch, epoch + std::strlen(epoch), seconds);
        if (error == std::errc() && *end == '\0') return static_cast<std::time_t>(seconds);
    }
    return std::time(nullptr);
}

}  // namespace

ExportFacts exportFacts(const std::string& database, const rbs::Codepage& codepage) {
    ExportFacts facts;
    facts.title = database.empty() ? std::string("rbs export") : rbs::baseName(database);
    if (!database.empty()) {
        // With an error code the call reports failure here instead of throwing; the source is then
        // the name as it was given.
        std::error_code error;
        const auto absolute = std::filesystem::absolute(rbs::utf8Path(database), error);
        facts.source = error ? database : rbs::utf8Name(absolute);
    }
    facts.when = export_time();
    const std::tm t = platform::utcCalendar(facts.when);
    char text[96];
    // tm_year counts from 1900 and tm_mon from 0, so 127 and 0 print as 2027-01.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    facts.time = text;
    facts.version = RBS_VERSION;
    facts.codepage = codepage.name();
    return facts;
}

}  // namespace rbs::cli

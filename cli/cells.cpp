// SPDX-License-Identifier: MIT
// cells.cpp - see cells.h.
#include "cells.h"

#include <CLI/CLI.hpp>
#include <tuple>

#include "common.h"
#include "date_format.h"
#include "platform.h"

namespace rbscli {

void addValueOptions(CLI::App& command, ValueOptions& options, std::string& datesWord) {
    command.add_option("--dates", datesWord, "dates as iso (YYYY-MM-DD) or raw (the day number)")
        ->check(CLI::IsMember({"iso", "raw"}))
        ->default_str("iso");
    command.add_option("--date-format", options.datePattern,
                       std::string("dates through this pattern, e.g. %d.%m.%Y (") +
                           platform::kManual + " has its conversions)");
    command.add_option("--time-format", options.timePattern,
                       "times through this pattern, e.g. %H:%M (default: %H:%M:%S)");
    command.add_flag("--drop-nul", options.dropNul,
                     "leave NUL characters out of text, for clients whose text cannot hold "
                     "them (PostgreSQL)");
    command
        .add_option("--currency-digits", options.currencyDigits,
                    "decimal digits of the database's currency (0 to 16): a money value is "
                    "stored in its smallest unit, 12345 is 123.45 with 2")
        ->check(CLI::Range(0, 16))
        ->default_str("2");
}

void settleValueOptions(ValueOptions& options, const std::string& datesWord) {
    for (const auto& [option, pattern, of] :
         {std::tuple{"--date-format: ", &options.datePattern, rbs::PatternOf::Date},
          std::tuple{"--time-format: ", &options.timePattern, rbs::PatternOf::Time}}) {
        const std::string error = rbs::patternError(*pattern, of);
        if (!error.empty()) throw Failure(kExitUsage, option + error);
    }
    if (!options.datePattern.empty()) {
        if (datesWord == "raw") throw Failure(kExitUsage, "--dates raw and --date-format exclude each other");
        options.dates = ValueOptions::Dates::Pattern;
    } else {
        options.dates = datesWord == "raw" ? ValueOptions::Dates::Raw : ValueOptions::Dates::Iso;
    }
}

}  // namespace rbscli

// SPDX-License-Identifier: MIT
// cells.cpp - see cells.h.
#include "cells.h"

#include <CLI/CLI.hpp>
#include <tuple>

#include "common.h"
#include "platform.h"
#include "value_options.h"

namespace rbs::cli {

// Ties the toolkit's option parsers to CLI11 in two stages. While the command line is parsed, each
// option's text is tried by its parser, whose result is dropped, and CLI11 stores the value
// itself. The --dates word is kept apart from ValueOptions until settleValueOptions, which must
// run after parsing, once --date-format is known too.
CLI::Validator valueCheck(void (*check)(std::string_view name, std::string_view value),
                          const char* name) {
    // Keeps the `name` pointer, not a copy of its text, so it must outlive the validator; the
    // string literals passed below do.
    return CLI::Validator(
        [check, name](const std::string& value) -> std::string {
            try {
                check(name, value);
                // To CLI11 an empty string means accepted; other text is the error.
                return {};
            } catch (const rbs::OptionError& e) {
                return e.reason;
            }
        },
        "");
}

void addValueOptions(CLI::App& command, ValueOptions& options, std::string& datesWord) {
    // default_str sets only what the help shows: without --dates, datesWord keeps the caller's
    // initial value.
    command.add_option("--dates", datesWord, "dates as iso (YYYY-MM-DD) or raw (the day number)")
        ->check(valueCheck([](auto n, auto v) { rbs::rawDatesOption(n, v); }, "--dates"))
        ->default_str("iso");
    command
        .add_option("--date-format", options.datePattern,
                    std::string("dates through this pattern, e.g. %d.%m.%Y (") + platform::kManual +
                        " has its conversions)")
        ->check(valueCheck([](auto n, auto v) { rbs::datePatternOption(n, v); }, "--date-format"));
    command
        .add_option("--time-format", options.timePattern,
                    "times through this pattern, e.g. %H:%M (default: %H:%M:%S)")
        ->check(valueCheck([](auto n, auto v) { rbs::timePatternOption(n, v); }, "--time-format"));
    command.add_flag("--drop-nul", options.dropNul,
                     "leave NUL characters out of text, for clients whose text cannot hold "
                     "them (PostgreSQL)");
    command
        .add_option("--currency-digits", options.currencyDigits,
                    "decimal digits of the database's currency (0 to 16): a money value is "
                    "stored in its smallest unit, 12345 is 123.45 with 2")
        ->check(valueCheck([](auto n, auto v) { rbs::currencyDigitsOption(n, v); },
                           "--currency-digits"))
        ->default_str("2");
}

void settleValueOptions(ValueOptions& options, const std::string& datesWord) {
    try {
        // Parses the word again, since the check during parsing kept no result.
        rbs::settleDates(options, rbs::rawDatesOption("--dates", datesWord));
    } catch (const rbs::OptionError& e) {
        throw Failure(kExitUsage, std::string("--") + e.what());
    }
}

}  // namespace rbs::cli

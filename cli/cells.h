// SPDX-License-Identifier: MIT
// cells.h - the command's options for values (--dates, --date-format, --currency-digits); the
// rendering they steer is the toolkit's (value_text.h), under the command's namespace.
#ifndef RBS_CLI_CELLS_H
#define RBS_CLI_CELLS_H

#include <string>
#include <string_view>

#include "value_text.h"

namespace CLI {
class App;
class Validator;
}  // namespace CLI

namespace rbs::cli {

using rbs::CellKind;
using rbs::Cells;
using rbs::NonFinite;
using rbs::Diagnostics;
using rbs::ValueOptions;

// A check of an option's value by the toolkit's parser (value_options.h), in its words.
CLI::Validator valueCheck(void (*check)(std::string_view name, std::string_view value),
                          const char* name);
// --dates, --date-format, --time-format, --drop-nul, --currency-digits.
void addValueOptions(CLI::App& command, ValueOptions& options, std::string& datesWord);
// Settles options.dates from the --dates word and --date-format; throws Failure on a clash.
void settleValueOptions(ValueOptions& options, const std::string& datesWord);

}  // namespace rbs::cli

#endif  // RBS_CLI_CELLS_H

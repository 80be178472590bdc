// SPDX-License-Identifier: MIT
// cells.h - the command's options for values (--dates, --date-format, --currency-digits); the
// rendering they steer is the toolkit's (value_text.h), under the command's namespace.
#ifndef RBS_CLI_CELLS_H
#define RBS_CLI_CELLS_H

#include <string>

#include "value_text.h"

namespace CLI {
class App;
}

namespace rbscli {

using rbs::CellKind;
using rbs::Cells;
using rbs::Diagnostics;
using rbs::ValueOptions;

// --dates, --date-format, --time-format, --drop-nul, --currency-digits.
void addValueOptions(CLI::App& command, ValueOptions& options, std::string& datesWord);
// Settles options.dates from the --dates word and --date-format; throws Failure on a clash.
void settleValueOptions(ValueOptions& options, const std::string& datesWord);

}  // namespace rbscli

#endif  // RBS_CLI_CELLS_H

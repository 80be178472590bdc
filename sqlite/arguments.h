// SPDX-License-Identifier: MIT
// arguments.h - what the module's SQL takes: the arguments of
//   CREATE VIRTUAL TABLE t USING rbs('DB', 'TABLE', name=value, ...)
// and of rbs_attach('DB', 'name=value', ...).
//
// DB is what the rbs command takes (data file, structure file, bare name); TABLE a table's
// name as `rbs tables` lists it (or as every door looks a name up, table_names.h). The value
// options are every door's (value_options.h: encoding, dates, date_format, time_format,
// currency_digits, drop_nul, strict: damage a cursor meets fails its statement), and beside
// them:
//   non_finite=null|text   a real that is not finite as null (and a warning), or as the
//                          text nan, inf, -inf (as the csv export writes it)
//   type=N                 the file type id handed to the filter
//   filter=PATH            the filter library
// and, for rbs_attach, schema=NAME (the schema the tables are made in; default main).
// Words may be quoted as SQL quotes them ('a b', "a b"); a quote inside is doubled.
#ifndef RBS_SQLITE_ARGUMENTS_H
#define RBS_SQLITE_ARGUMENTS_H

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "connection.h"
#include "value_text.h"

namespace rbs::sqlite {

// A mistake in the module's arguments, with the message SQLite shows.
struct ArgumentError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Arguments {
    std::string db;  // as given
    rbs::OpenOptions open;
    std::string encoding = "CP437";
    std::string table;      // empty for rbs_attach
    std::size_t index = 0;  // from 1: the table'th table (a name given twice in a damaged
                            // catalog); 0: by name
    rbs::ValueOptions values;
    rbs::NonFinite nonFinite = rbs::NonFinite::Null;
    bool strict = false;  // damage fails the statement
    std::string schema = "main";
    // The options as given (name=value, unquoted), to hand on to CREATE VIRTUAL TABLE.
    std::vector<std::pair<std::string, std::string>> options;
};

// The word without its SQL quotes.
std::string unquote(std::string_view word);

// Whose arguments they are: rbs_attach's, which name a database and take the schema option,
// or a virtual table's (CREATE VIRTUAL TABLE ... USING rbs), which name a table of it too.
enum class ArgumentsOf { Attach, Table };

// From words that are already unquoted: positional ones first (DB, and TABLE for a table),
// then name=value.
Arguments parseArguments(const std::vector<std::string>& words, ArgumentsOf of);

}  // namespace rbs::sqlite

#endif  // RBS_SQLITE_ARGUMENTS_H

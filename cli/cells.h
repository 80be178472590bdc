// cells.h - one value of a record as the text an output puts down, and the reports about
// values that cannot be shown as they are.
//
// The mapping (the README's table): integers in decimal; reals and doubles in the shortest
// form that reads back to the same number; money as an exact decimal with --money-scale
// digits after the point; dates as ISO 8601 (or a strftime pattern, or the stored day
// number with --dates raw); times as HH:MM:SS; text and notes without their trailing blanks,
// from the code page to UTF-8. What cannot be mapped is reported on stderr with table, row
// and column: a money value that is not a packed decimal becomes null, a date outside the
// years 1 to 9999 stays its stored number, a real that is not finite becomes null (or
// nan/inf where the output has text for it). A table without columns, which no SQL table
// can hold, is left out of the SQL outputs and reported too.
#ifndef RBS_CLI_CELLS_H
#define RBS_CLI_CELLS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codepage.h"
#include "database.h"

namespace CLI {
class App;
}

namespace rbscli {

struct ValueOptions {
    enum class Dates { Iso, Raw, Pattern };
    Dates dates = Dates::Iso;
    std::string datePattern;  // for Pattern
    int moneyScale = 2;
};
// --dates, --date-format, --money-scale.
void addValueOptions(CLI::App& command, ValueOptions& options, std::string& datesWord);
// Settles options.dates from the --dates word and --date-format; throws Failure on a clash.
void settleValueOptions(ValueOptions& options, const std::string& datesWord);

// Reports for stderr, each kind at most kShown times and then a count. They are kept until
// summary(), once the command has succeeded: a failed command says only why it failed.
class Diagnostics {
public:
    enum Kind { BadMoney, DateOutOfRange, NotFinite, NoColumns, kKinds };
    explicit Diagnostics(const rbs::Codepage& codepage) : codepage_(codepage) {}
    void report(Kind kind, const rbs::Record& record, std::size_t column);
    // A report of a whole table (NoColumns).
    void report(Kind kind, const rbs::Section& section);
    void summary();

private:
    static constexpr int kShown = 20;
    const rbs::Codepage& codepage_;
    uint64_t counts_[kKinds] = {};
    std::vector<std::string> lines_;
};

enum class CellKind { Null, Number, String };

// The writers put down what render() gives; `rbs query` renders the cells of its results
// (values SQLite computed) through a Cells of its own.
class Cells {
public:
    Cells(const rbs::Codepage& codepage, const ValueOptions& options, Diagnostics& diagnostics,
          bool nonFiniteAsText);
    virtual ~Cells() = default;
    // Appends the value of `column` to out and says what it is (nothing is appended for a
    // null).
    virtual CellKind render(const rbs::Record& record, std::size_t column, std::string& out);
    const rbs::Codepage& codepage() const { return codepage_; }
    const ValueOptions& options() const { return options_; }

protected:
    bool nonFiniteAsText() const { return nonFiniteAsText_; }

private:
    const rbs::Codepage& codepage_;
    const ValueOptions& options_;
    Diagnostics& diagnostics_;
    bool nonFiniteAsText_;
};

}  // namespace rbscli

#endif  // RBS_CLI_CELLS_H

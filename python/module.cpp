// SPDX-License-Identifier: MIT
// module.cpp - the extension module rbs._rbs: the Python face of shared_database.h and cursor.h.
//
// What a Python value is made of: integers and doubles come from the record as they are;
// reals are the number their shortest text stands for (the toolkit's reading of a real, 0.1
// for the stored 0.1f); money is a decimal.Decimal made from the toolkit's exact decimal
// text; dates are datetime.date from the toolkit's calendar (or the stored day number with
// dates="raw"); times are datetime.time; text is the toolkit's conversion from the code page.
// What the reader finds wrong (damage.h; values it cannot read are None) becomes a
// DamageWarning, in the exports' words, when the rows are used up, or with strict=True a
// DamageError as soon as a batch of rows meets it.
//
// The GIL is released for every call into the reader (opening, the scan for tables, each
// record, each batch of column data), so threads reading two databases run side by side;
// Python objects are made only with the GIL held.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

// After Python.h, which pybind11 includes.
#include <datetime.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cells_ahead.h"
#include "cursor.h"
#include "error.h"
#include "shared_database.h"
#include "value_options.h"
#include "values.h"

namespace py = pybind11;

namespace rbs::python {

namespace {

// The Julian day number of 1970-01-01, where datetime64 counts from; module init checks it
// against the toolkit's calendar.
constexpr int32_t kUnixEpochDay = 2440588;
constexpr int64_t kNanosecondsPerDay = 86'400'000'000'000;
// The days that datetime64[ns] holds around its epoch (1677-09-22 to 2262-04-11).
constexpr int64_t kNanosecondDays = INT64_MAX / kNanosecondsPerDay;

struct Types {
    py::object error, notDatabase, damage, damageWarning, decimal, warn;
    py::object decimalArgs;  // makeDecimal's argument tuple, of one item
};
Types* types = nullptr;  // set once at import, kept for the interpreter's life

// Raises the Python exception for a toolkit error.
[[noreturn]] void raise(const rbs::Error& e) {
    using Kind = rbs::Error::Kind;
    switch (e.kind()) {
        case Kind::NoSuchFile:
        case Kind::NoStructure:
            PyErr_SetObject(PyExc_FileNotFoundError,
                            py::make_tuple(ENOENT, e.detail(), e.file()).ptr());
            break;
        case Kind::Unreadable: PyErr_SetString(PyExc_OSError, e.what()); break;
        case Kind::NotDatabase: {
            py::object error = types->notDatabase(e.what());
            error.attr("file") = e.file();
            PyErr_SetObject(types->notDatabase.ptr(), error.ptr());
            break;
        }
        case Kind::BadEncoding: PyErr_SetString(PyExc_LookupError, e.what()); break;
        case Kind::OutOfMemory: PyErr_SetString(PyExc_MemoryError, e.what()); break;
        case Kind::Ambiguous: PyErr_SetString(PyExc_ValueError, e.what()); break;
        case Kind::NoSuchTable: PyErr_SetString(PyExc_KeyError, e.what()); break;
        case Kind::FilterMissing: PyErr_SetString(types->error.ptr(), e.what()); break;
    }
    throw py::error_already_set();
}

// Where a damage is, on the DamageError or DamageWarning `object`: the table, the row as
// its message counts it (from 1; None for a whole table), the column, the data-file offset.
void placeDamage(py::object& object, const Cursor& cursor, const rbs::Damage* d) {
    using Kind = rbs::Damage::Kind;
    const bool wholeTable =
        d == nullptr || d->kind == Kind::ChainLeavesFile || d->kind == Kind::RowsMissing;
    object.attr("table") =
        d == nullptr ? py::object(py::none()) : py::str(cursor.utf8(d->tableName));
    object.attr("row") = wholeTable ? py::object(py::none()) : py::int_(d->row + 1);
    object.attr("column") = d == nullptr || d->column == rbs::Damage::kNoColumn
                                ? py::object(py::none())
                                : py::object(py::str(cursor.utf8(d->columnName)));
    object.attr("offset") = d == nullptr || d->offset == rbs::Damage::kNoOffset
                                ? py::object(py::none())
                                : py::object(py::int_(d->offset));
}

// DamageError for the first damage found, with where it is.
[[noreturn]] void raiseDamage(const Cursor& cursor) {
    const rbs::Damage& d = cursor.damage().entries().front();
    py::object error = types->damage(cursor.describe(d));
    placeDamage(error, cursor, &d);
    PyErr_SetObject(types->damage.ptr(), error.ptr());
    throw py::error_already_set();
}

// With strict=True, the first damage found as a DamageError.
void checkStrict(const Cursor& cursor) {
    // Raising builds Python objects, so callers come here after their gil_scoped_release block has
    // ended. Without strict this does nothing, and the damage waits for settle.
    if (cursor.options().strict && !cursor.damage().empty()) raiseDamage(cursor);
}

// At the end of the rows: the reports as DamageWarnings (once), or with strict=True the first
// damage as a DamageError.
void settle(const Cursor& cursor, bool& warned) {
    checkStrict(cursor);
    if (!cursor.reported() || warned) return;
    warned = true;
    for (const Cursor::Report& report : cursor.reports()) {
        py::object warning = types->damageWarning(report.line);
        placeDamage(warning, cursor, report.damage);
        types->warn(warning, py::none(), 1);
    }
}

// The text of row i. All rows of a column lie end to end in d.text, and ends[i] is where row i
// stops: with ends 3, 3, 7, row 0 is bytes 0 to 2, row 1 is empty and row 2 is the four bytes from
// 3. The view points into d, so it must be used before d is refilled or destroyed.
std::string_view piece(const ColumnData& d, std::size_t i) {
    const uint32_t start = i == 0 ? 0 : d.ends[i - 1];
    return std::string_view(d.text).substr(start, d.ends[i] - start);
}

// Eight bytes as one word, and the high bit of each of them: a word of ASCII has none set.
uint64_t load8(const unsigned char* s) {
    uint64_t w = 0;
    std::memcpy(&w, s, 8);
    return w;
}
constexpr uint64_t kHighBits = 0x8080808080808080u;

// The code point of the UTF-8 sequence at s[i] (advancing i), or -1 for one that is not
// well formed (a stray or missing continuation byte, an overlong form, a surrogate).
int32_t codePoint(const unsigned char* s, std::size_t size, std::size_t& i) {
    const unsigned char lead = s[i];
    const std::size_t more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : 0;
    if (more == 0 || lead > 0xF4 || size - i <= more) return -1;
    int32_t c = lead & (0x3F >> more);
    for (std::size_t k = 1; k <= more; ++k) {
        if ((s[i + k] & 0xC0) != 0x80) return -1;
        c = c << 6 | (s[i + k] & 0x3F);
    }
    constexpr int32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (c < kLeast[more] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
    i += more + 1;
    return c;
}

// A text of the toolkit (UTF-8) as str, made at its final width from the code points the
// text holds: Python's decoder widens and shrinks its buffer for every text that is not
// ASCII, which most texts of an old European database are not. Text that is not well
// formed (none the toolkit makes) is Python's to decode, each fault replaced.
// Runs of ASCII are passed over, and copied into a one-byte str, eight bytes at a time.
PyObject* makeText(std::string_view t) {
    const auto* s = reinterpret_cast<const unsigned char*>(t.data());
    Py_ssize_t length = 0;
    int32_t widest = 0;
    for (std::size_t i = 0; i < t.size(); ++length) {
        if (i + 8 <= t.size() && (load8(s + i) & kHighBits) == 0) {
            i += 8;
            length += 7;
            continue;
        }
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        const int32_t c = codePoint(s, t.size(), i);
        if (c < 0)
            return PyUnicode_DecodeUTF8(t.data(), static_cast<Py_ssize_t>(t.size()), "replace");
        widest = std::max(widest, c);
    }
    // ASCII: copied as it is, without Python's decoder looking at it again.
    PyObject* out = PyUnicode_New(length, static_cast<Py_UCS4>(widest == 0 ? 127 : widest));
    if (out == nullptr || widest == 0) {
        if (out != nullptr) std::memcpy(PyUnicode_DATA(out), t.data(), t.size());
        return out;
    }
    const int kind = PyUnicode_KIND(out);
    void* data = PyUnicode_DATA(out);
    Py_ssize_t at = 0;
    for (std::size_t i = 0; i < t.size(); ++at) {
        if (kind == PyUnicode_1BYTE_KIND && i + 8 <= t.size() &&
            (load8(s + i) & kHighBits) == 0) {
            std::memcpy(static_cast<char*>(data) + at, s + i, 8);
            i += 8;
            at += 7;
            continue;
        }
        const int32_t c = s[i] < 0x80 ? s[i++] : codePoint(s, t.size(), i);
        PyUnicode_WRITE(kind, data, at, static_cast<Py_UCS4>(c));
    }
    return out;
}

// Money's exact decimal text as decimal.Decimal, made by the type's constructor itself
// (tp_new: decimal.Decimal has no __init__ of its own) from an argument tuple kept for it,
// which the constructor does not keep: the generic call and a new tuple for every value
// cost a fifth of the value.
PyObject* makeDecimal(std::string_view t) {
    PyObject* digits = PyUnicode_New(static_cast<Py_ssize_t>(t.size()), 127);  // ASCII
    if (digits == nullptr) return nullptr;
    std::memcpy(PyUnicode_DATA(digits), t.data(), t.size());
    PyObject* value = nullptr;
    PyObject* args = types->decimalArgs.ptr();
    if (Py_REFCNT(args) == 1) {  // held during the call, so that a call within it has its own
        auto* type = reinterpret_cast<PyTypeObject*>(types->decimal.ptr());
        Py_INCREF(args);
        PyTuple_SET_ITEM(args, 0, digits);
        value = type->tp_new(type, args, nullptr);
        PyTuple_SET_ITEM(args, 0, nullptr);
        Py_DECREF(args);
    } else {
        value = PyObject_CallOneArg(types->decimal.ptr(), digits);
    }
    Py_DECREF(digits);
    return value;
}

// Row i of a column of to_pandas's objects as a new reference (null when Python failed).
PyObject* cell(const ColumnData& d, std::size_t i) {
    if (d.null[i] != 0) return Py_NewRef(Py_None);
    switch (d.type) {
        case rbs::ColumnType::Integer: return PyLong_FromLong(d.integers[i]);
        case rbs::ColumnType::Real:
        case rbs::ColumnType::Double: return PyFloat_FromDouble(d.doubles[i]);
        case rbs::ColumnType::Date: {
            const rbs::CivilDate c = rbs::civilFromJulianDay(d.integers[i]);
            return PyDate_FromDate(static_cast<int>(c.year), c.month, c.day);
        }
        case rbs::ColumnType::Time: {
            const int seconds = d.integers[i];
            return PyTime_FromTime(seconds / 3600, seconds / 60 % 60, seconds % 60, 0);
        }
        case rbs::ColumnType::Money: return makeDecimal(piece(d, i));
        case rbs::ColumnType::Text:
        case rbs::ColumnType::Unknown: return makeText(piece(d, i));
    }
    return Py_NewRef(Py_None);
}

// Takes ownership of a new reference from the C API, or throws the Python error that a null stands
// for. It must not be given a borrowed reference, whose count it would later drop once too often.
py::object steal(PyObject* object) {
    if (object == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(object);
}

// One column's rows as a numpy array of Python objects (made here, so that numpy does not
// look into every object for an array it might be).
py::array objects(const ColumnData& d, std::size_t n) {
    py::array out(py::dtype("O"), std::vector<py::ssize_t>{static_cast<py::ssize_t>(n)});
    auto** slots = static_cast<PyObject**>(out.mutable_data());
    for (std::size_t i = 0; i < n; ++i) {
        PyObject* value = steal(cell(d, i)).release().ptr();
        Py_XDECREF(slots[i]);  // numpy's placeholder
        slots[i] = value;
    }
    return out;
}

// ---- Python classes --------------------------------------------------------------------

struct ColumnInfo {
    std::string name, kind;
    int32_t width;
};

struct Table {
    std::shared_ptr<Database> db;
    std::size_t index;
    rbs::Section section;
    std::string name;
    std::vector<std::string> columnNames;

    // Column indexes of the names given (as every door looks them up, table_names.h); all
    // for none.
    std::vector<std::size_t> select(const std::optional<std::vector<std::string>>& names) const {
        std::vector<std::size_t> out;
        if (!names) return out;
        for (const std::string& wanted : *names) {
            const std::optional<std::size_t> found = db->findColumn(section, wanted);
            if (!found) throw py::key_error("table " + name + " has no column " + wanted);
            out.push_back(*found);
        }
        if (out.empty()) throw py::value_error("columns: an empty list");
        return out;
    }

    std::unique_ptr<Cursor> cursor(const std::optional<std::vector<std::string>>& columns,
                                   std::optional<int64_t> limit, int64_t offset) const {
        if (db->closed()) throw py::value_error("the database is closed");
        if (offset < 0) throw py::value_error("offset must not be negative");
        if (limit && *limit < 0) throw py::value_error("limit must not be negative");
        std::vector<std::size_t> selected = select(columns);
        std::optional<uint64_t> rows;
        if (limit) rows = static_cast<uint64_t>(*limit);
        py::gil_scoped_release release;
        return std::make_unique<Cursor>(db, index, std::move(selected),
                                        static_cast<uint64_t>(offset), rows);
    }
};

// What rows() makes of a money value.
enum class Money { Decimal, Float, Text };

// The texts of one column that it repeats (a state, a code, a category), each kept as one
// Python object that every row holding it shares, so that a repeated text costs a lookup
// instead of a new object: a small table of the texts met last, by hash. A column whose
// texts seldom repeat is not looked up for a while, so that it costs next to nothing.
class Repeats {
public:
    Repeats() = default;
    Repeats(const Repeats&) = delete;
    Repeats& operator=(const Repeats&) = delete;
    Repeats(Repeats&& other) noexcept = default;
    ~Repeats() {  // with the GIL held, as every Python object's end is
        for (Slot& slot : slots_) Py_XDECREF(slot.value);
    }

    // The object for `text` (a new reference; null when Python failed), made by make(text)
    // unless kept.
    template <typename Make>
    PyObject* get(std::string_view text, Make make) {
        // Python keeps one empty str; a long text seldom repeats.
        if (text.empty() || text.size() > kLongest) return make(text);
        if (resting_ > 0) {
            --resting_;
            return make(text);
        }
        if (++looked_ == kWindow) {  // fewer than half found: rest
            if (found_ < kWindow / 2) resting_ = kRest;
            looked_ = found_ = 0;
        }
        if (slots_.empty()) slots_.resize(kSlots);
        Slot& slot = slots_[std::hash<std::string_view>{}(text) % kSlots];
        if (slot.value != nullptr && slot.key == text) {
            ++found_;
            return Py_NewRef(slot.value);
        }
        PyObject* value = make(text);
        if (value == nullptr) return nullptr;
        Py_XSETREF(slot.value, Py_NewRef(value));
        slot.key.assign(text);
        return value;
    }

private:
    static constexpr std::size_t kSlots = 1024;
    static constexpr std::size_t kLongest = 24;
    static constexpr uint32_t kWindow = 1024;     // lookups between two counts of those found
    static constexpr uint32_t kRest = 64 * 1024;  // values made without a lookup after a miss
    struct Slot {
        std::string key;
        PyObject* value = nullptr;
    };
    std::vector<Slot> slots_;
    uint32_t looked_ = 0, found_ = 0, resting_ = 0;
};

// Rows as tuples (or dicts), read in batches: the filter reads a batch with the GIL released,
// on two processors the next one while the batch's Python objects are made (cells_ahead.h),
// each straight from its cell; __init__.py chains the batches.
class Rows {
public:
    Rows(std::unique_ptr<Cursor> cursor, bool asDict, Money money)
        : cursor_(std::move(cursor)),
          ahead_(std::make_unique<CellsAhead>(*cursor_, rbs::usableReading(), kFirstRows,
                                              kMostRows)),
          asDict_(asDict),
          money_(money),
          repeats_(cursor_->columns().size()) {
        for (const std::string& n : cursor_->names()) keys_.push_back(py::str(n));
    }

    // The next rows; an empty list at the end. Batches start small, so that the first
    // row comes at once, and grow to kMostRows.
    py::list read() {
        std::size_t n = 0;
        {
            py::gil_scoped_release release;
            batchCells_ = &ahead_->read(n);
        }
        if (n == 0) {
            settle(*cursor_, warned_);
            return py::list();
        }
        if (ahead_->atRest()) checkStrict(*cursor_);  // before, strict found nothing
        const std::size_t width = keys_.size();
        const BatchCell* cells = batchCells_->cells.data();
        py::list rows(n);
        for (std::size_t i = 0; i < n; ++i, cells += width) {
            py::object row;
            if (asDict_) {
                row = steal(PyDict_New());
                for (std::size_t c = 0; c < width; ++c) {
                    const py::object item = steal(value(cells[c], c));
                    if (PyDict_SetItem(row.ptr(), keys_[c].ptr(), item.ptr()) != 0)
                        throw py::error_already_set();
                }
            } else {
                row = steal(PyTuple_New(static_cast<Py_ssize_t>(width)));
                for (std::size_t c = 0; c < width; ++c)
                    PyTuple_SET_ITEM(row.ptr(), static_cast<Py_ssize_t>(c),
                                     steal(value(cells[c], c)).release().ptr());
            }
            PyList_SET_ITEM(rows.ptr(), static_cast<Py_ssize_t>(i), row.release().ptr());
        }
        return rows;
    }

private:
    // The Python value of a cell of column c, a new reference (null when Python failed).
    PyObject* value(const BatchCell& cell, std::size_t c) {
        using T = rbs::Cell::Type;
        switch (cell.type) {
            case T::Null: return Py_NewRef(Py_None);
            case T::Integer:
            case T::DayNumber: return PyLong_FromLong(static_cast<long>(cell.number));
            case T::Real: return PyFloat_FromDouble(cell.real);
            case T::Date:
                return PyDate_FromDate(static_cast<int>(cell.number), cell.month, cell.day);
            case T::Time: {
                const auto s = static_cast<int>(cell.number);
                return PyTime_FromTime(s / 3600, s / 60 % 60, s % 60, 0);
            }
            case T::Decimal: {
                const std::string_view digits = batchCells_->textOf(cell);
                switch (money_) {
                    case Money::Decimal: return repeats_[c].get(digits, makeDecimal);
                    case Money::Float: {  // the toolkit's double nearest it
                        rbs::Cell decimal;
                        decimal.offset = static_cast<std::size_t>(cell.number);
                        decimal.size = cell.size;
                        return PyFloat_FromDouble(rbs::decimalValue(decimal, batchCells_->text));
                    }
                    case Money::Text: return repeats_[c].get(digits, makeText);
                }
                break;
            }
            case T::Text: return repeats_[c].get(batchCells_->textOf(cell), makeText);
        }
        return Py_NewRef(Py_None);
    }

    static constexpr std::size_t kFirstRows = 16, kMostRows = 1024;
    std::unique_ptr<Cursor> cursor_;
    std::unique_ptr<CellsAhead> ahead_;  // reads from cursor_, so is ended before it
    bool asDict_;
    Money money_;
    std::vector<Repeats> repeats_;  // per column
    std::vector<py::str> keys_;
    const CellRows* batchCells_ = nullptr;  // the batch being made into objects
    bool warned_ = false;
};

// Copies the first n values into memory that numpy owns, so the array outlives the ColumnData it
// came from. values must hold at least n elements; with n of 0 the copy is skipped, as data() of
// an empty vector may be null.
template <typename T>
py::array_t<T> array(const std::vector<T>& values, std::size_t n) {
    py::array_t<T> out(static_cast<py::ssize_t>(n));
    if (n > 0) std::memcpy(out.mutable_data(), values.data(), n * sizeof(T));
    return out;
}

// True marks a missing value, which is how pandas' masked arrays read a mask.
py::array_t<bool> mask(const std::vector<uint8_t>& null, std::size_t n) {
    py::array_t<bool> out(static_cast<py::ssize_t>(n));
    bool* p = out.mutable_data();
    for (std::size_t i = 0; i < n; ++i) p[i] = null[i] != 0;
    return out;
}

// Column data for to_pandas: (form, values[, mask]) per column, where form says how
// rbs/__init__.py makes a pandas column of it.
class ColumnReader {
public:
    // `chunks`: the frames are chunks of one table, whose dtypes must agree.
    ColumnReader(std::unique_ptr<Cursor> cursor, bool moneyAsFloat, bool chunks)
        : cursor_(std::move(cursor)), moneyAsFloat_(moneyAsFloat), chunks_(chunks) {}

    const std::vector<std::string>& names() const { return cursor_->names(); }

    // Up to `rows` rows; None when none is left.
    py::object read(std::size_t rows) {
        std::vector<ColumnData> data;
        std::size_t n = 0;
        {
            py::gil_scoped_release release;
            n = cursor_->readColumns(rows, data);
        }
        if (n == 0 && started_) {
            end();
            return py::none();
        }
        started_ = true;
        py::list columns;
        for (const ColumnData& d : data) columns.append(column(d, n));
        if (n < rows)
            end();
        else
            checkStrict(*cursor_);
        return columns;
    }

private:
    // At the end of the rows: the reports, and the dates a frame could not hold.
    void end() {
        settle(*cursor_, warned_);
        if (farDates_ > 0 && !warnedFar_) {
            warnedFar_ = true;
            types->warn(std::to_string(farDates_) +
                            " dates outside the years of datetime64[ns] (1677-09-22 to "
                            "2262-04-11) are NaT; rows() and dates=\"raw\" give them",
                        py::handle(PyExc_UserWarning), 1);
        }
    }

    py::object column(const ColumnData& d, std::size_t n) {
        const bool raw = cursor_->options().values.dates == rbs::ValueOptions::Dates::Raw;
        switch (d.type) {
            case rbs::ColumnType::Integer:
                return py::make_tuple("integer", array(d.integers, n), mask(d.null, n));
            case rbs::ColumnType::Real: return py::make_tuple("real", array(d.reals, n));
            case rbs::ColumnType::Double: return py::make_tuple("real", array(d.doubles, n));
            case rbs::ColumnType::Date: {
                if (raw) return py::make_tuple("integer", array(d.integers, n), mask(d.null, n));
                // datetime64[ns]; a date outside its years makes a whole frame's column
                // datetime.date objects, or in chunks (whose dtypes are the catalog's, the
                // same in each) is NaT, counted for the warning.
                std::vector<int64_t> ns(n);
                uint64_t far = 0;
                for (std::size_t i = 0; i < n; ++i) {
                    const int64_t days = int64_t{d.integers[i]} - kUnixEpochDay;
                    const bool fits = days >= -kNanosecondDays && days <= kNanosecondDays;
                    ns[i] = d.null[i] == 0 && fits ? days * kNanosecondsPerDay : INT64_MIN;
                    far += d.null[i] == 0 && !fits ? 1 : 0;
                }
                if (far > 0 && !chunks_)
                    return py::make_tuple("object", objects(d, n));
                farDates_ += far;
                return py::make_tuple("datetime64[ns]", array(ns, n));
            }
            case rbs::ColumnType::Money:
                if (!moneyAsFloat_) return py::make_tuple("object", objects(d, n));
                {
                    std::vector<double> values(n);
                    for (std::size_t i = 0; i < n; ++i)
                        values[i] = d.null[i] != 0 ? std::numeric_limits<double>::quiet_NaN()
                                                   : d.doubles[i];
                    return py::make_tuple("real", array(values, n));
                }
            case rbs::ColumnType::Time:
                return py::make_tuple("object", objects(d, n));
            case rbs::ColumnType::Text:
            case rbs::ColumnType::Unknown:
                return py::make_tuple("string", objects(d, n));
        }
        return py::none();
    }

    std::unique_ptr<Cursor> cursor_;
    bool moneyAsFloat_;
    bool chunks_;
    bool started_ = false;
    bool warned_ = false;
    uint64_t farDates_ = 0;  // dates outside datetime64[ns], NaT
    bool warnedFar_ = false;
};

// The Database object of Python. Closing only sets the flag: Tables and the cursors made from them
// share the Database, which goes away with its last owner.
struct PyDatabase {
    std::shared_ptr<Database> db;
    bool closed = false;

    // The check that makes a closed database raise ValueError. Methods call it before they release
    // the GIL; Tables made earlier hold db themselves and do not pass through it.
    Database& get() {
        if (closed) throw py::value_error("the database is closed");
        return *db;
    }

    Table table(const std::string& name) {
        Database& d = get();
        std::optional<std::size_t> index;
        {
            // The first lookup scans the whole database, which can take long, so other Python
            // threads may run meanwhile.
            py::gil_scoped_release release;
            index = d.find(name);
        }
        if (!index) throw py::key_error("no table " + name + " in " + d.dataPath());
        return makeTable(*index);
    }

    Table makeTable(std::size_t index) {
        Database& d = get();
        py::gil_scoped_release release;
        // columnNames starts empty and is filled on the next line from the Table's own copy of the
        // section. at() throws for an index outside the lists.
        Table t{db, index, d.tables().at(index).section, d.tableNames().at(index), {}};
        t.columnNames = d.columnNames(t.section);
        return t;
    }

    std::vector<std::string> tables() {
        Database& d = get();
        py::gil_scoped_release release;
        // Returned as a copy, made before the GIL is taken back; pybind11 then turns it into a
        // Python list with the GIL held.
        return d.tableNames();
    }
};

// The module's exceptions and the Python types it makes values of.
void bindErrors(py::module_& m) {
    types = new Types;
    types->error = py::reinterpret_steal<py::object>(PyErr_NewExceptionWithDoc(
        "rbs.Error", "A failure of rbs itself: the base of its own exceptions.", PyExc_Exception,
        nullptr));
    types->notDatabase = py::reinterpret_steal<py::object>(PyErr_NewExceptionWithDoc(
        "rbs.NotDatabaseError",
        "The file is not the data file of an R:BASE database, or its structure file holds no "
        "table to read. Attribute: file.",
        types->error.ptr(), nullptr));
    types->damage = py::reinterpret_steal<py::object>(PyErr_NewExceptionWithDoc(
        "rbs.DamageError",
        "Damage met with strict=True. Attributes: table, row (as the message counts it, 1 for "
        "the first record; None for a whole table), column (None for a whole record or "
        "table), offset (the data-file position, or None).",
        types->error.ptr(), nullptr));
    types->damageWarning = py::reinterpret_steal<py::object>(PyErr_NewExceptionWithDoc(
        "rbs.DamageWarning",
        "Damage found while reading (strict=False): the values concerned read as None. "
        "Attributes as DamageError's (None for a report that is no damage).",
        PyExc_UserWarning, nullptr));
    types->decimal = py::module_::import("decimal").attr("Decimal");
    types->decimalArgs = py::reinterpret_steal<py::object>(PyTuple_New(1));
    types->warn = py::module_::import("warnings").attr("warn");
    m.attr("Error") = types->error;
    m.attr("NotDatabaseError") = types->notDatabase;
    m.attr("DamageError") = types->damage;
    m.attr("DamageWarning") = types->damageWarning;

    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const rbs::Error& e) {
            raise(e);
        }
    });
}

void bindColumn(py::module_& m) {
    py::class_<ColumnInfo>(m, "Column", "A column of a table: its name, kind and display width.")
        .def_readonly("name", &ColumnInfo::name, "The column's name as the exports give it.")
        .def_readonly("kind", &ColumnInfo::kind,
                      "integer, real, double, date, time, money or text.")
        .def_readonly("width", &ColumnInfo::width, "The display width.")
        .def("__repr__",
             [](const ColumnInfo& c) {
                 return "Column(name=" + py::repr(py::str(c.name)).cast<std::string>() +
                        ", kind='" + c.kind + "', width=" + std::to_string(c.width) + ")";
             })
        .def("__eq__", [](const ColumnInfo& a, const ColumnInfo& b) {
            return a.name == b.name && a.kind == b.kind && a.width == b.width;
        });
}

void bindRows(py::module_& m) {
    py::class_<Rows>(m, "Rows", "Rows of a table in batches (Table.rows).")
        .def("read", &Rows::read);
}

void bindColumnReader(py::module_& m) {
    py::class_<ColumnReader>(m, "ColumnReader", "Rows of a table as column arrays (to_pandas).")
        .def_property_readonly("names", &ColumnReader::names)
        .def("read", &ColumnReader::read, py::arg("rows"));
}

void bindTable(py::module_& m) {
    py::class_<Table>(m, "Table", "A table of the database: rbs.open(path)[name].")
        .def_readonly("name", &Table::name, "The table's name as the exports give it.")
        .def_property_readonly(
            "columns",
            [](const Table& t) {
                std::vector<ColumnInfo> out;
                for (std::size_t c = 0; c < t.section.columns.size(); ++c) {
                    const rbs::Column& col = t.section.columns[c];
                    out.push_back({t.columnNames[c], rbs::columnTypeName(col.type), col.width});
                }
                return out;
            },
            "The columns, each with name, kind and width.")
        .def_property_readonly(
            "row_count", [](const Table& t) { return t.section.storedRows; },
            "The number of rows the database stores for the table (a damaged table may "
            "deliver fewer).")
        .def("__len__", [](const Table& t) { return t.section.storedRows; })
        .def(
            "_row_reader",
            [](const Table& t, bool asDict, std::optional<std::vector<std::string>> columns,
               std::optional<int64_t> limit, int64_t offset, const std::string& money) {
                Money form = Money::Decimal;
                if (money == "float")
                    form = Money::Float;
                else if (money == "text")
                    form = Money::Text;
                else if (money != "decimal")
                    throw py::value_error("money must be 'decimal', 'float' or 'text', not '" +
                                          money + "'");
                return Rows(t.cursor(columns, limit, offset), asDict, form);
            },
            py::arg("as_dict"), py::arg("columns"), py::arg("limit"), py::arg("offset"),
            py::arg("money"))
        .def(
            "_column_reader",
            [](const Table& t, std::optional<std::vector<std::string>> columns,
               std::optional<int64_t> limit, int64_t offset, bool moneyAsFloat, bool chunks) {
                return ColumnReader(t.cursor(columns, limit, offset), moneyAsFloat, chunks);
            },
            py::arg("columns"), py::arg("limit"), py::arg("offset"), py::arg("money_as_float"),
            py::arg("chunks") = false)
        .def("__repr__", [](const Table& t) {
            return "<rbs.Table " + py::repr(py::str(t.name)).cast<std::string>() + ", " +
                   std::to_string(t.section.columns.size()) + " columns, " +
                   std::to_string(t.section.storedRows) + " rows>";
        });
}

void bindDatabase(py::module_& m) {
    py::class_<PyDatabase>(m, "Database", "An R:BASE database opened with rbs.open().")
        .def(py::init([](const py::bytes& path, const std::vector<std::string>& words) {
                 // name=value, as every door takes them (value_options.h).
                 rbs::ValueSettings settings;
                 for (const std::string& word : words) {
                     const std::size_t equals = word.find('=');
                     const std::string name = word.substr(0, equals);
                     if (equals == std::string::npos ||
                         !rbs::setValueOption(settings, name, word.substr(equals + 1)))
                         throw py::value_error("no such option: " + name);
                 }
                 rbs::settleDates(settings.values, settings.rawDates);
                 DatabaseOptions options{settings.encoding, settings.values, settings.strict};
                 const std::string name = path;
                 py::gil_scoped_release release;
                 return PyDatabase{std::make_shared<Database>(name, std::move(options))};
             }),
             py::arg("path"), py::arg("options"))
        .def_property_readonly("tables", &PyDatabase::tables, "The tables' names, in order.")
        .def_property_readonly(
            "path", [](PyDatabase& d) { return d.get().dataPath(); }, "The data file read.")
        .def_property_readonly("closed", [](const PyDatabase& d) { return d.closed; })
        .def("__getitem__", &PyDatabase::table, py::arg("name"),
             "The table called name: its name in tables, else its stored name exactly, else "
             "either ignoring case; KeyError if none, ValueError if it fits several.")
        .def("__contains__",
             [](PyDatabase& d, const std::string& name) {
                 Database& db = d.get();
                 py::gil_scoped_release release;
                 return db.find(name).has_value();
             })
        .def("__iter__", [](PyDatabase& d) { return py::iter(py::cast(d.tables())); })
        .def("__len__", [](PyDatabase& d) { return d.tables().size(); })
        .def(
            "close",
            [](PyDatabase& d) {
                d.closed = true;
                d.db->close();
            },
            "Closes the database: its tables start no more reads (ValueError); rows being "
            "read go on to their end.")
        .def(
            "__enter__",
            [](PyDatabase& d) -> PyDatabase& {
                d.get();
                return d;
            },
            py::return_value_policy::reference)
        .def("__exit__",
             [](PyDatabase& d, py::args) {
                 d.closed = true;
                 d.db->close();
                 return false;
             })
        .def("__repr__", [](PyDatabase& d) {
            return std::string(d.closed ? "<closed rbs.Database " : "<rbs.Database ") +
                   py::repr(py::str(d.db->dataPath())).cast<std::string>() + ">";
        });
}

}  // namespace

}  // namespace rbs::python

PYBIND11_MODULE(_rbs, m) {
    using namespace rbs::python;
    m.doc() = "The extension module of the package rbs (see help(rbs)).";

    PyDateTime_IMPORT;
    const rbs::CivilDate epoch = rbs::civilFromJulianDay(kUnixEpochDay);
    if (epoch.year != 1970 || epoch.month != 1 || epoch.day != 1)
        throw std::logic_error("rbs: the toolkit's calendar does not put 1970-01-01 at its place");

    bindErrors(m);
    bindColumn(m);
    bindRows(m);
    bindColumnReader(m);
    bindTable(m);
    bindDatabase(m);
}

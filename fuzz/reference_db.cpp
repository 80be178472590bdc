// SPDX-License-Identifier: MIT
// reference_db.cpp - see reference_db.h.
#include "reference_db.h"

#include <string>

namespace rbs::fuzz {

namespace {

using rbs::writer::Money;
using rbs::writer::Note;
using rbs::writer::Null;
using rbs::writer::Record;
using rbs::writer::Text;
namespace type = rbs::writer::type;

}  // namespace

// Builds four tables as local values and copies them into the result at the end. Each record lists
// its fields in the order of its table's columns, so a change to a column list must be carried
// into the records below it.
rbs::writer::Database reference_database() {
    rbs::writer::Database db;
    db.systemTables = true;
    db.settings.datePicture = "DD-MMM-YYYY";
    db.settings.timePicture = "HH:MM";
    db.settings.dateOption1 = 1;
    db.settings.dateOption2 = 2;
    db.settings.dateOption3 = 3;
    db.settings.moneyOption = 2;

    // ND and X give their type as a bare number; the records fill ND with integers or null, and X
    // with null or text shorter than its width.
    rbs::writer::Table all{.name = "ALLTYPES",
                           .columns = {{"I", type::Integer, 4},
                                       {"R", type::Real, 4},
                                       {"T", type::Text, 7},
                                       {"D", type::Date, 4},
                                       {"TM", type::Time, 4},
                                       {"M", type::Money, 8},
                                       {"DB", type::Double, 8},
                                       {"N", type::Note, 4},
                                       {"ND", -4, 4},
                                       {"X", 12, 4}}};
    const std::string longNote(300, 'n');
    // An ordinary row, a row of nulls, then two rows with a status set. 86399 is the last value
    // below 24 * 60 * 60 and 86400 is that product; 2147483646 is one below the largest int32_t.
    all.records = {
        Record{.fields = {int32_t{-7}, 1.5f, Text{"ab  "}, int32_t{2451545}, uint32_t{86399},
                          Money{-12345}, 2.25, Note{longNote}, int32_t{1}, Text{"xy"}}},
        Record{.fields = {Null{}, Null{}, Null{}, Null{}, Null{}, Null{}, Null{}, Null{}, Null{},
                          Null{}}},
        Record{.fields = {int32_t{3}, 0.0f, Text{"dead"}, int32_t{0}, uint32_t{0}, Money{0}, 0.0,
                          Note{"gone"}, int32_t{0}, Text{""}},
               .status = 0},
        Record{
            .fields = {int32_t{2147483646}, -0.0f, Text{"       "}, int32_t{0}, uint32_t{86400},
                       Money{9999999999999999}, -1.0, Note{"four"}, int32_t{-1}, Text{"\xff\xff"}},
            .status = 5},
    };

    rbs::writer::Table wide{.name = "WIDE",
                            .columns = {{"LONG", type::Text, 300}, {"NOTE", type::Note, 4}}};
    // 299 letters and the '!' fill the 300 of LONG exactly, so a value cut one short loses its
    // '!'. NOTE is once empty and once null, which are different values.
    wide.records = {Record{.fields = {Text{std::string(299, 'w') + "!"}, Note{""}}},
                    Record{.fields = {Text{"short"}, Null{}}, .status = -1},
                    Record{.fields = {Text{""}, Note{std::string(129, 'q')}}}};

    // EMPTY has a column but no records; HIDDEN has one record while its row count is set to
    // 65535, so the two disagree.
    rbs::writer::Table empty{.name = "EMPTY", .columns = {{"E", type::Integer, 4}}};
    rbs::writer::Table passOver{.name = "HIDDEN",
                                .columns = {{"H", type::Integer, 4}},
                                .records = {Record{.fields = {int32_t{1}}}},
                                .rowCountOverride = 65535};
    // The list copies the tables, so a later change to one of them would not reach db.
    db.tables = {all, wide, empty, passOver};
    return db;
}

// The static is built on the first call and the reference stays valid until the program's statics
// are destroyed. If build throws, the next call tries again.
const rbs::writer::Files& reference_files() {
    static const rbs::writer::Files files = rbs::writer::build(reference_database());
    return files;
}

}  // namespace rbs::fuzz

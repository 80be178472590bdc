// SPDX-License-Identifier: MIT
// cli_test.cpp - the pieces of the rbs command that need no database: finding the data file
// from what the user names, quoting for SQL, and output names that never clash (files, SQL
// names, worksheets).
#include <gtest/gtest.h>

#include <string>

#include "common.h"
#include "error.h"
#include "host/temp_dir.h"
#include "sql.h"
#include "tables.h"
#include "xlsx_writer.h"

namespace {

using testhost::TempDir;

// The data file found for arg, or "error <exit code>" / "error no-such-file".
std::string resolved(const std::string& arg) {
    try {
        return rbs::cli::resolveDataFile(arg);
    } catch (const rbs::Error& e) {
        // An ambiguous name is the usage error that rbs exits with.
        if (e.kind() == rbs::Error::Kind::Ambiguous)
            return "error " + std::to_string(rbs::cli::kExitUsage);
        return e.kind() == rbs::Error::Kind::NoSuchFile ? "error no-such-file" : "error other";
    }
}

TEST(ResolveDataFile, WhateverTheUserHasFindsTheDataFile) {
    TempDir dir;
    for (const char* name :
         {"SALES1.RBF", "SALES2.RBF", "SALES3.RBF", "acct1.rbf", "acct2.rbf", "LONE1.RBF",
          "TWO2.RBF", "TWO2.RBS", "NEW2.RBS", "NEW1.RBS", "README.TXT"})
        dir.write(name, {0});
    const std::string d = dir.path() + "/";
    const struct {
        std::string arg, expected;
    } cases[] = {
        {d + "SALES2.RBF", d + "SALES2.RBF"},
        {d + "SALES1.RBF", d + "SALES2.RBF"},
        {d + "SALES3.RBF", d + "SALES2.RBF"},
        {d + "SALES", d + "SALES2.RBF"},
        {d + "sales", d + "SALES2.RBF"},
        {d + "ACCT1.RBF", d + "acct2.rbf"},
        {d + "acct1.rbf", d + "acct2.rbf"},
        {d + "ACCT", d + "acct2.rbf"},
        {d + "NEW", d + "NEW2.RBS"},
        {d + "NEW1.RBS", d + "NEW2.RBS"},
        {d + "LONE1.RBF", "error no-such-file"},
        {d + "LONE", "error no-such-file"},
        {d + "TWO", "error 2"},
        {d + "README.TXT", d + "README.TXT"},
        {d + "NOTHING", "error no-such-file"},
        {dir.path(), "error other"},
    };
    for (const auto& c : cases) EXPECT_EQ(resolved(c.arg), c.expected) << c.arg;
}

TEST(ResolveDataFile, ABareNameStaysRelative) {
    TempDir dir;
    dir.write("DB2.RBF", {0});
    dir.write("DB1.RBF", {0});
    const auto here = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    EXPECT_EQ(resolved("DB"), "DB2.RBF");
    EXPECT_EQ(resolved("db1.rbf"), "DB2.RBF");
    std::filesystem::current_path(here);
}

std::string literal(const std::string& text, rbs::cli::Dialect dialect) {
    std::string out;
    rbs::cli::appendStringLiteral(out, text, dialect);
    return out;
}

TEST(Sql, LiteralsAndIdentifiersCannotBeEscaped) {
    using rbs::cli::Dialect;
    const struct {
        std::string text;
        Dialect dialect;
        std::string sql;
    } cases[] = {
        {"O'Brien", Dialect::Sqlite, "'O''Brien'"},
        {"a\\b'", Dialect::Sqlite, "'a\\b'''"},
        {"');DROP TABLE x;--", Dialect::Postgres, "''');DROP TABLE x;--'"},
        {"a\\'b", Dialect::Postgres, "E'a\\\\''b'"},
        {"it's", Dialect::Mysql, "'it''s'"},
        {"a\\'", Dialect::Mysql, "_utf8mb4 X'615C27'"},
        {std::string("n\0l", 3), Dialect::Mysql, "_utf8mb4 X'6E006C'"},
        // CR and NUL by stand-ins of the private use area that the value does not hold.
        {std::string("n\0l", 3), Dialect::Sqlite, "replace('n\uE000l', '\uE000', char(0))"},
        {std::string("\uE000\r\0", 5), Dialect::Sqlite,
         "replace(replace('\uE000\uE001\uE002', '\uE001', char(13)), '\uE002', char(0))"},
        {std::string("n\0'", 3), Dialect::Postgres, "'n'''"},
        {"", Dialect::Mysql, "''"},
    };
    for (const auto& c : cases) EXPECT_EQ(literal(c.text, c.dialect), c.sql) << c.text;

    std::string ids;
    rbs::cli::appendIdentifier(ids, "MY \"T\"", Dialect::Postgres);
    rbs::cli::appendIdentifier(ids, "a`b", Dialect::Mysql);
    EXPECT_EQ(ids, "\"MY \"\"T\"\"\"`a``b`");
}

// Names as a damaged catalog has them: repeated, in another case, blank, or already the
// name a repeat would get.
TEST(UniqueNames, EveryNameGivenOutIsNewIgnoringCase) {
    rbs::cli::UniqueNames names;
    std::vector<std::string> got;
    for (const char* name : {"A", "a", "A", "A_2", "", "", "_", "b"})
        got.push_back(names.take(name));
    EXPECT_EQ(got, (std::vector<std::string>{"A", "a_2", "A_3", "A_2_2", "_", "__2", "__3", "b"}));
    // Beyond ASCII as MariaDB and case-insensitive file systems compare names: the Kelvin
    // sign is k, a final sigma a sigma; u and ü, ß and ss stay two names.
    got.clear();
    for (const char* name :
         {"\u00FC", "\u00DC", "u", "\u212A", "k", "\u03C3", "\u03C2", "\u00DF", "ss", "\xFF\xDC"})
        got.push_back(names.take(name));
    EXPECT_EQ(got, (std::vector<std::string>{"\u00FC", "\u00DC_2", "u", "\u212A", "k_2", "\u03C3",
                                             "\u03C2_2", "\u00DF", "ss", "\xFF\xDC"}));

    rbs::cli::FileNames files;
    got.clear();
    for (const char* name : {"x/y", "x_y", "X_Y", ".", "..", "PEOPLE", "people"})
        got.push_back(files.take(name, ".csv"));
    EXPECT_EQ(got, (std::vector<std::string>{"x_y.csv", "x_y_2.csv", "X_Y_3.csv", "_..csv",
                                             "_...csv", "PEOPLE.csv", "people_2.csv"}));

    // Names Windows cannot hold or takes for a device, the same on every system.
    rbs::cli::FileNames windows;
    got.clear();
    for (const char* name : {"CON", "con", "Lpt9", "COM1.DAT", "aux.x.y", "NUL ", "COM0", "LPT10",
                             "CONSOLE", "a<b>c:d\"e|f?g*h", "END.", "END .", "lpt0", "CONIN$",
                             "conout$.x", "CONIN", "COM\u00B9", "LPT\u00B3", "COM\u00B4"})
        got.push_back(windows.take(name, ".csv"));
    got.push_back(windows.take("LAST. .", ""));  // without an extension nothing may end it
    got.push_back(windows.take("prn", ""));
    EXPECT_EQ(
        got,
        (std::vector<std::string>{
            "CON_.csv",  "con__2.csv",     "Lpt9_.csv",      "COM1_.DAT.csv", "aux_.x.y.csv",
            "NUL_ .csv", "COM0_.csv",      "LPT10.csv",      "CONSOLE.csv",   "a_b_c_d_e_f_g_h.csv",
            "END..csv",  "END ..csv",      "lpt0_.csv",      "CONIN$_.csv",   "conout$_.x.csv",
            "CONIN.csv", "COM\u00B9_.csv", "LPT\u00B3_.csv", "COM\u00B4.csv", "LAST___",
            "prn_"}));
}

// The one lookup rule of every door: the output name, else the stored name exactly, else
// ignoring case; a name that fits two at the level that fits it is an error naming both.
TEST(TableCatalog, EveryNameItListsFindsItsTableAndNoOther) {
    auto catalog_of = [](std::vector<std::string> names) {
        std::vector<rbs::TableEntry> tables;
        for (std::size_t i = 0; i < names.size(); ++i) {
            rbs::TableEntry t;
            t.section.index = i;
            t.section.name = names[i];
            tables.push_back(std::move(t));
        }
        return rbs::TableCatalog(std::move(tables), rbs::Codepage());
    };
    // NAMES, in code page 437: ü is 0x81, Ü 0x9A.
    const rbs::TableCatalog names = catalog_of({"Order", "ORDER", "order", "",
                                                "\x81"
                                                "BER",
                                                "\x9A"
                                                "BER",
                                                "SQLITE_1", "sqlite"});
    EXPECT_EQ(names.names(), (std::vector<std::string>{"Order", "ORDER_2", "order_3", "_",
                                                       "\u00FC"
                                                       "BER",
                                                       "\u00DC"
                                                       "BER_2",
                                                       "_SQLITE_1", "sqlite"}));
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names.find(names.name(i)), i);
    EXPECT_EQ(names.find("ORDER"), 1u);     // stored, exactly
    EXPECT_EQ(names.find("SQLITE_1"), 6u);  // stored, exactly
    EXPECT_EQ(names.find("Order_2"), 1u);   // the output name, ignoring case
    EXPECT_EQ(names.find("nothing"), std::nullopt);
    for (const char* fitsMany : {"oRDER",
                                 "\u00DC"
                                 "ber"}) {
        try {
            names.find(fitsMany, "NAMES");
            ADD_FAILURE() << fitsMany << " is found";
        } catch (const rbs::Error& e) {
            EXPECT_EQ(e.kind(), rbs::Error::Kind::Ambiguous);
            EXPECT_NE(e.detail().find(std::string(fitsMany) == "oRDER" ? "Order, ORDER_2, order_3"
                                                                       : "BER, \u00DC"
                                                                         "BER_2"),
                      std::string::npos)
                << e.what();
        }
    }
    // TWIN and DUP: a stored name repeated, or taken before in another case.
    const rbs::TableCatalog twin = catalog_of({"T", "T", "t_2"});
    EXPECT_EQ(twin.names(), (std::vector<std::string>{"T", "T_2", "t_2_2"}));
    EXPECT_EQ(twin.find("T_2"), 1u);
    EXPECT_EQ(twin.find("t_2"), 2u);  // the stored name, as nothing is called so
    EXPECT_EQ(twin.select({"T_2", "T", "T_2"}, "TWIN"), (std::vector<std::size_t>{1, 0}));
    EXPECT_THROW(twin.at("U", "TWIN"), rbs::Error);
    const rbs::TableCatalog later = catalog_of({"n", "N", "N"});
    EXPECT_THROW(later.find("N"), rbs::Error);  // two stored N, neither of them output N
    EXPECT_EQ(later.find("N_3"), 2u);

    // Columns, by the same rule: DUP's T has A and a.
    rbs::Section dup;
    dup.name = "T";
    dup.columns.resize(2);
    dup.columns[0].name = "A";
    dup.columns[1].name = "a";
    EXPECT_EQ(rbs::columnNames(dup, rbs::Codepage()), (std::vector<std::string>{"A", "a_2"}));
    EXPECT_EQ(rbs::findColumn(dup, rbs::Codepage(), "a"), 1u);
    EXPECT_EQ(rbs::findColumn(dup, rbs::Codepage(), "a_2"), 1u);
    EXPECT_EQ(rbs::findColumn(dup, rbs::Codepage(), "A"), 0u);
}

// The database's own names are at most 8 bytes; longer ones come with another code page's
// characters of several bytes, and with the " (2)" of a sheet that goes on.
TEST(SheetNames, ValidForASpreadsheetAndUniqueIgnoringCase) {
    rbs::cli::SheetNames names;
    const std::string a31(31, 'a'), e30 = [] {
        std::string s;
        for (int i = 0; i < 30; ++i) s += "\xC3\xA9";  // U+00E9, two bytes each
        return s;
    }();
    std::vector<std::string> got;
    for (const std::string& name :
         std::vector<std::string>{"a:b", "A/B", "'x'", "history", "", a31 + "z", a31,
                                  e30 + "\xC3\x89\xC3\x89", "\xC3\x9C", "\xC3\xBC"})
        got.push_back(names.take(name));
    EXPECT_EQ(got, (std::vector<std::string>{"a_b", "A_B (2)", "_x_", "history_", "_", a31,
                                             std::string(27, 'a') + " (2)", e30 + "\xC3\x89",
                                             "\xC3\x9C", "\xC3\xBC (2)"}));
}

}  // namespace

// SPDX-License-Identifier: MIT
// sample.cpp - see sample.h.
#include "sample.h"

#include <string>
#include <utility>
#include <vector>

namespace rbs::writer {

namespace {

// Status stays at Record's default of 1, which marks the row live; nextOverride stays empty, so
// the stored pointer leads to the next record.
Record live(std::vector<Value> fields) { return Record{.fields = std::move(fields)}; }
// Nothing checks the status: a value of 1 or more would make the row live again. The callers below
// pass 0, -1 and -32768.
Record dead(std::vector<Value> fields, int16_t status) {
    return Record{.fields = std::move(fields), .status = status};
}

}  // namespace

// Gregorian date to Julian day number. January and February count as months 10 and 11 of the year
// before, so a leap day falls at the end of the shifted year. For 2000-01-01: a = 1, yy = 6799, mm
// = 10, and 1 + 306 + 2481635 + 1699 - 67 + 16 - 32045 = 2451545. The date is not checked for
// validity.
int32_t julianDay(int y, int m, int d) {
    const int a = (14 - m) / 12, yy = y + 4800 - a, mm = m + 12 * a - 3;
    return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

// Midnight gives 0 and 23:59:59 gives 86399. The result selects the uint32_t alternative of Value,
// which time columns take as well as int32_t.
uint32_t secondsOfDay(int h, int m, int s) { return static_cast<uint32_t>(h * 3600 + m * 60 + s); }

// Only describes the database; build() or write() lays it out. Values match columns by position,
// so a change to a column list needs the same change in every record of that table.
Database sampleDatabase() {
    Database db;
    db.systemTables = true;
    // With 8, 9 and 5 records in the first three tables, neighbours in a chain are mostly not
    // neighbours in the file, so a reader has to follow the next pointers.
    db.interleave = true;  // rows entered over time, table after table

    // The odd text widths 25 and 15 take 26 and 16 bytes in a record.
    Table customer{.name = "CUSTOMER",
                   .columns = {{"CUSTID", type::Integer, 4},
                               {"NAME", type::Text, 25},
                               {"CITY", type::Text, 15},
                               {"SINCE", type::Date, 4},
                               {"BALANCE", type::Money, 8},
                               {"RATING", type::Real, 4},
                               {"REMARKS", type::Note, 4}}};
    // Accented letters are single bytes of a DOS code page, \x81 being u with diaeresis, and are
    // stored unconverted.
    const std::string longRemark =
        "Prefers delivery before noon. Invoices go to the head office in M\x81nchen, "
        "not to the branch; call Frau Sch\x94n first when a shipment is late. Discount of "
        "five percent agreed for orders above 1000.00 until the end of the year.";
    // Literals are split after an escape where a hex digit follows, as in "\xE1" "e", because the
    // escape would otherwise swallow it. RATING needs the f suffix: a plain 4.5 is a double, which
    // a real column does not take. Money{9999999999999999} has the full 16 digits allowed, and
    // Note{""} is an empty note as opposed to Null. Six of the eight rows are live.
    customer.records = {
        live({1001, Text{"Hans M\x81ller"}, Text{"M\x81nchen"}, julianDay(1987, 3, 14),
              Money{1234567}, 4.5f, Note{longRemark}}),
        live({1002, Text{"Caf\x82 de Flore"}, Text{"Paris"}, julianDay(1991, 11, 2), Money{0}, 3.0f,
              Note{"Pays by cheque."}}),
        dead({1003, Text{"Deleted Customer"}, Text{"Nowhere"}, julianDay(1990, 1, 1), Money{100},
              1.0f, Null{}},
             0),
        live({1004,
              Text{"Jos\x82 Pe\xA4"
                   "a"},
              Text{"M\xA0laga"}, julianDay(1999, 12, 31), Money{-4599}, Null{}, Null{}}),
        live({1005,
              Text{"Gr\x94\xE1"
                   "e Stra\xE1"
                   "e GmbH"},
              Text{"K\x94ln"}, julianDay(2000, 1, 1), Null{}, 2.25f, Note{""}}),
        live({1006, Null{}, Text{"Z\x81rich"}, Null{}, Money{99}, 5.0f,
              Note{"Account closed on request; keep the history."}}),
        dead({1007, Text{"Duplicate of 1002"}, Text{"Paris"}, julianDay(1991, 11, 2), Money{0},
              3.0f, Note{"Entered twice."}},
             -1),
        live({1008, Text{"Bj\x94rk & S\x94hne"}, Text{"Malm\x94"}, julianDay(2003, 6, 30),
              Money{9999999999999999}, 4.75f, Null{}}),
    };

    // ST has width 2 but takes the minimum of 4 bytes, so "OK" is followed by two blanks.
    Table orders{.name = "ORDERS",
                 .columns = {{"ORDERID", type::Integer, 4},
                             {"CUSTID", type::Integer, 4},
                             {"ORDDATE", type::Date, 4},
                             {"ORDTIME", type::Time, 4},
                             {"TOTAL", type::Money, 8},
                             {"WEIGHT", type::Double, 8},
                             {"ST", type::Text, 2}}};
    // Order 50005 holds midnight as 0 while 50006 has a Null time, so the two cases can be told
    // apart. Status -32768 is the lowest an int16_t holds. Non-null CUSTID values match rows in
    // CUSTOMER, though nothing enforces that.
    orders.records = {
        live({50001, 1001, julianDay(2001, 2, 3), secondsOfDay(9, 15, 0), Money{12345}, 12.5,
              Text{"OK"}}),
        live({50002, 1002, julianDay(2001, 2, 3), secondsOfDay(14, 2, 59), Money{5000}, 0.75,
              Text{"OK"}}),
        dead({50003, 1004, julianDay(2001, 2, 4), secondsOfDay(0, 0, 0), Money{1}, 1.0, Text{"XX"}},
             0),
        live({50004, 1004, julianDay(2001, 2, 5), secondsOfDay(23, 59, 59), Money{-12345}, Null{},
              Text{"CR"}}),
        live({50005, 1005, julianDay(2001, 3, 1), secondsOfDay(0, 0, 0), Null{}, 1500.0, Null{}}),
        live({50006, 1001, Null{}, Null{}, Money{100000000}, 3.141592653589793, Text{"BO"}}),
        dead({50007, 1006, julianDay(2001, 3, 9), secondsOfDay(12, 0, 0), Money{250}, 2.0,
              Text{"OK"}},
             -32768),
        live({50008, 1008, julianDay(2004, 7, 14), secondsOfDay(8, 30, 0), Money{4599}, 0.001,
              Text{"OK"}}),
        live({Null{}, Null{}, julianDay(2004, 7, 15), secondsOfDay(12, 0, 0), Money{1}, -0.5,
              Text{"?"}}),
    };

    const std::string details =
        "Body: cast aluminium, powder coated. Bearings: two sealed 6204 ball bearings, "
        "lubricated for life. Operating temperature: -20 to +60 \xF8"
        "C. Supplied with "
        "mounting bracket, four M8 bolts and an installation leaflet in English, German "
        "and French. Weight without packing 2.4 kg; shipping carton 40 x 30 x 20 cm. "
        "Spare parts are available for ten years after the last delivery.";
    Table product{.name = "PRODUCT",
                  .columns = {{"PRODID", type::Integer, 4},
                              {"DESCR", type::Text, 40},
                              {"PRICE", type::Money, 8},
                              {"ADDED", type::Date, 4},
                              {"DETAILS", type::Note, 4}}};
    // Row 4 is dead yet carries a full note, and row 5 joins the long text to itself, still far
    // below the 32767-byte limit.
    product.records = {
        live({1, Text{"Pump housing, aluminium"}, Money{18950}, julianDay(1995, 5, 1),
              Note{details}}),
        live({2,
              Text{"Gasket set \xAE"
                   "standard\xAF"},
              Money{495}, julianDay(1995, 5, 1), Note{"Fits all housings built after 1993."}}),
        live({3, Text{"Service voucher"}, Money{-1500}, julianDay(1998, 10, 12), Null{}}),
        dead({4, Text{"Withdrawn item"}, Money{0}, julianDay(1996, 1, 1), Note{details}}, 0),
        live({5, Text{"Caf\x82 machine descaler, 1 litre bottle"}, Money{1250}, Null{},
              Note{details + " " + details}}),
    };

    // Has no records, so its row count is 0 and its first record position is the end of the data
    // file.
    Table archive{
        .name = "ARCHIVE",
        .columns = {
            {"ARCID", type::Integer, 4}, {"MOVED", type::Date, 4}, {"WHY", type::Text, 30}}};

    // This order fixes the indexes in Layout::tables: CUSTOMER 0 to ARCHIVE 3.
    db.tables = {customer, orders, product, archive};
    return db;
}

}  // namespace rbs::writer

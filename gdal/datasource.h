// SPDX-License-Identifier: MIT
// datasource.h - an R:BASE database opened by the GDAL driver: one layer per user table.
//
// The data source holds the one Reader of the database, the code page and the value choices
// of its open options; its layers read through that Reader, taking turns. A layer reads by a
// Cursor (the sequential read of GetNextFeature, or a passing one of GetFeature); the data
// source knows which cursor the Reader stands for, and before another one uses it, the
// Reader's place is kept in the cursor it leaves (Reader::tell) and the new cursor's place
// is restored (Reader::seek). So layers can be read in any interleaving, each from where it
// stood, and reading one layer to its end costs no seek at all.
//
// Opening reads the database once with the value routines off (a Scan::Records, as
// `rbs tables` does): each table's place and row count, and from them the layers. Damage is
// reported as the exports report it, one CPLError warning per kind per table (damage.h):
// what that read found (records cut, rows missing, chains leaving the file) when the
// database is opened, what reading the values found (bad money, far dates), with the
// export's other value warnings (value_text.h), when it is closed.
#ifndef RBS_GDAL_DATASOURCE_H
#define RBS_GDAL_DATASOURCE_H

#include <gdal_priv.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codepage.h"
#include "reader.h"
#include "table_cursor.h"
#include "table_names.h"
#include "value_text.h"

namespace rbs::gdal {

class Layer;

// The open options (driver.cpp lists them for GDAL), settled.
struct DatabaseOptions {
    std::string encoding = "CP437";
    rbs::ValueOptions values;
    bool moneyAsString = false;  // MONEY=STRING: the exact decimal as text
    bool strict = false;         // STRICT=YES: damage fails the open, or stops the reading
};

// Where one reading of a layer stands.
struct Cursor {
    std::optional<rbs::TableCursor> rows;  // none: the next read begins at the first record
    rbs::Position parked;                  // the Reader's place while another cursor holds it
    bool reading() const { return rows && !rows->ended(); }
};

class DataSource final : public GDALDataset {
public:
    // Throws rbs::Error.
    DataSource(const std::string& given, const DatabaseOptions& choices);
    ~DataSource() override;

    int GetLayerCount() override;
    OGRLayer* GetLayer(int index) override;
    // By the lookup rule of every door (table_names.h), not GDAL's own, which falls back to
    // ignoring case where an exact output name is there to be found.
    OGRLayer* GetLayerByName(const char* name) override;
    int TestCapability(const char* capability) override;

    // The Reader, standing where `cursor` stands (a cursor not started is left to its
    // caller, who seeks it to its table).
    rbs::Reader& readerFor(Cursor& cursor);
    // The Reader held by no cursor (a passing cursor is done with it).
    void release(Cursor& cursor);

    const DatabaseOptions& choices() const { return choices_; }
    const rbs::Codepage& codepage() const { return codepage_; }
    rbs::Cells& cells() { return cells_; }
    rbs::Diagnostics& diagnostics() { return diagnostics_; }
    // With STRICT=YES, damage met since the open: reported as a failure; true when there
    // was some (the read stops).
    bool failOnDamage();

private:
    // Reports the damage entries from `from` on; returns how many there are.
    std::size_t reportDamage(std::size_t from) const;

    DatabaseOptions choices_;
    rbs::Codepage codepage_;
    rbs::Diagnostics diagnostics_;
    std::unique_ptr<rbs::Reader> reader_;
    rbs::TableCatalog tables_;  // the layers' tables, their records counted
    rbs::Cells cells_;          // notes damage in the reader's log
    std::size_t damageReported_ = 0;
    Cursor* holder_ = nullptr;
    std::vector<std::unique_ptr<Layer>> layers_;
};

}  // namespace rbs::gdal

#endif  // RBS_GDAL_DATASOURCE_H

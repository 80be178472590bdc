// SPDX-License-Identifier: MIT
// layer.cpp - see layer.h.
#include "layer.h"

#include <algorithm>
#include <exception>

#include "cell.h"
#include "table_names.h"

namespace rbs::gdal {

namespace {

// The field of a column, OFTString unless said otherwise.
void describe(OGRFieldDefn& field, const rbs::Column& column, const DatabaseOptions& c) {
    switch (column.type) {
        case rbs::ColumnType::Integer: field.SetType(OFTInteger); break;
        case rbs::ColumnType::Real:
            field.SetType(OFTReal);
            field.SetSubType(OFSTFloat32);
            break;
        case rbs::ColumnType::Double: field.SetType(OFTReal); break;
        case rbs::ColumnType::Date:
            switch (c.values.dates) {
                case rbs::ValueOptions::Dates::Iso: field.SetType(OFTDate); break;
                case rbs::ValueOptions::Dates::Raw: field.SetType(OFTInteger); break;
                case rbs::ValueOptions::Dates::Pattern: break;
            }
            break;
        case rbs::ColumnType::Time:
            if (c.values.timePattern.empty()) field.SetType(OFTTime);
            break;
        case rbs::ColumnType::Money:
            // At most 16 significant digits, as the SQL outputs declare it (NUMERIC(16,s)).
            if (!c.moneyAsString) {
                field.SetType(OFTReal);
                field.SetWidth(16);
                field.SetPrecision(c.values.currencyDigits);
            }
            break;
        // The width a field definition gives a text is for display (a note's is 25, a long
        // text's at most 40), not a bound on its values: a width here would cut values in
        // the targets that enforce one (PostgreSQL's VARCHAR).
        case rbs::ColumnType::Text:
        case rbs::ColumnType::Unknown: break;
    }
}

}  // namespace

Layer::Layer(DataSource& source, const rbs::TableEntry& table, const std::string& name)
    : source_(source), table_(table), defn_(new OGRFeatureDefn(name.c_str())) {
    SetDescription(name.c_str());
    defn_->Reference();
    defn_->SetGeomType(wkbNone);
    const std::vector<std::string> names = rbs::columnNames(table_.section, source_.codepage());
    for (std::size_t c = 0; c < names.size(); ++c) {
        OGRFieldDefn field(names[c].c_str(), OFTString);
        describe(field, table_.section.columns[c], source_.choices());
        defn_->AddFieldDefn(&field);
    }
}

Layer::~Layer() { defn_->Release(); }

void Layer::ResetReading() { sequential_.rows.reset(); }

bool Layer::seekTo(Cursor& cursor, GIntBig row) {
    cursor.rows.reset();
    rbs::Reader& reader = source_.readerFor(cursor);
    cursor.rows.emplace(reader, table_, places_);
    return cursor.rows->seek(static_cast<uint64_t>(row));
}

const rbs::Record* Layer::read(Cursor& cursor) {
    if (!cursor.rows) seekTo(cursor, 0);
    if (cursor.rows->ended()) return nullptr;
    source_.readerFor(cursor);
    return cursor.rows->next();
}

OGRFeature* Layer::GetNextRawFeature() {
    try {
        const rbs::Record* record = read(sequential_);
        OGRFeature* f = record == nullptr ? nullptr : feature(*record);
        if (source_.failOnDamage()) {
            delete f;
            sequential_.rows->end();
            return nullptr;
        }
        return f;
    } catch (const std::exception& e) {
        if (sequential_.rows) sequential_.rows->end();
        CPLError(CE_Failure, CPLE_FileIO, "%s", e.what());
        return nullptr;
    }
}

OGRErr Layer::SetNextByIndex(GIntBig index) {
    if (filtered()) return OGRLayer::SetNextByIndex(index);
    // As OGR's own: index n leaves n features read, so the count itself is the end.
    if (index < 0 || index > static_cast<GIntBig>(*table_.rows)) return OGRERR_FAILURE;
    try {
        // The count itself stands at the end, where there is no record to stand before.
        return seekTo(sequential_, index) || index == static_cast<GIntBig>(*table_.rows)
                   ? OGRERR_NONE
                   : OGRERR_FAILURE;
    } catch (const std::exception& e) {
        if (sequential_.rows) sequential_.rows->end();
        CPLError(CE_Failure, CPLE_FileIO, "%s", e.what());
        return OGRERR_FAILURE;
    }
}

OGRFeature* Layer::GetFeature(GIntBig fid) {
    if (fid < 0 || fid >= static_cast<GIntBig>(*table_.rows)) return nullptr;
    Cursor passing;
    OGRFeature* result = nullptr;
    try {
        if (seekTo(passing, fid))
            if (const rbs::Record* record = read(passing)) result = feature(*record);
        if (source_.failOnDamage()) {
            delete result;
            result = nullptr;
        }
    } catch (const std::exception& e) {
        CPLError(CE_Failure, CPLE_FileIO, "%s", e.what());
    }
    source_.release(passing);
    return result;
}

GIntBig Layer::GetFeatureCount(int force) {
    if (filtered()) return OGRLayer::GetFeatureCount(force);
    // The records the open found: the stored row count of an undamaged table, and the whole
    // records that are really there of a damaged one (reported at the open).
    return static_cast<GIntBig>(*table_.rows);
}

int Layer::TestCapability(const char* capability) {
    if (EQUAL(capability, OLCFastFeatureCount) || EQUAL(capability, OLCFastSetNextByIndex))
        return !filtered();
    if (EQUAL(capability, OLCRandomRead) || EQUAL(capability, OLCStringsAsUTF8) ||
        EQUAL(capability, OLCIgnoreFields))
        return TRUE;
    return FALSE;
}

OGRFeature* Layer::feature(const rbs::Record& record) {
    auto* f = new OGRFeature(defn_);
    f->SetFID(static_cast<GIntBig>(record.row));
    const int n = std::min(defn_->GetFieldCount(), static_cast<int>(record.values.size()));
    for (int c = 0; c < n; ++c) {
        // A field the caller does not want (ogr2ogr -select) is not rendered.
        if (!defn_->GetFieldDefn(c)->IsIgnored()) setField(*f, record, c);
    }
    return f;
}

void Layer::setField(OGRFeature& f, const rbs::Record& record, int c) {
    scratch_.clear();
    const auto column = static_cast<std::size_t>(c);
    const rbs::Cell cell = rbs::makeCell(source_.cells(), record, column, scratch_);
    switch (cell.type) {
        case rbs::Cell::Type::Null: f.SetFieldNull(c); return;
        case rbs::Cell::Type::Integer:
        case rbs::Cell::Type::DayNumber: f.SetField(c, cell.integer); return;
        case rbs::Cell::Type::Real: f.SetField(c, cell.real); return;
        case rbs::Cell::Type::Decimal:
            if (source_.choices().moneyAsString) break;
            f.SetField(c, rbs::decimalValue(cell, scratch_));
            return;
        case rbs::Cell::Type::Date:
            f.SetField(c, static_cast<int>(cell.date.year), cell.date.month, cell.date.day);
            return;
        case rbs::Cell::Type::Time:
            f.SetField(c, 0, 0, 0, static_cast<int>(cell.seconds / 3600),
                       static_cast<int>(cell.seconds / 60 % 60),
                       static_cast<float>(cell.seconds % 60));
            return;
        case rbs::Cell::Type::Text: break;
    }
    // OGR's strings end at a NUL: the characters after one are kept, the NULs left out.
    if (scratch_.find('\0') != std::string::npos) {
        scratch_.erase(std::remove(scratch_.begin(), scratch_.end(), '\0'), scratch_.end());
        source_.diagnostics().report(rbs::Diagnostics::NulDropped, record, column);
    }
    f.SetField(c, scratch_.c_str());
}

}  // namespace rbs::gdal

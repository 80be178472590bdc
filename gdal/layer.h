// SPDX-License-Identifier: MIT
// layer.h - one user table as an OGR layer: no geometry, one field per column.
//
// Field types follow the columns: integer OFTInteger; real OFTReal (OFSTFloat32) and double
// OFTReal; date OFTDate (OFTInteger, the stored day number, with DATES=RAW; OFTString
// through DATE_FORMAT); time OFTTime (OFTString through TIME_FORMAT); text and note
// OFTString; money OFTReal of 16 digits with the currency's digits after the point, or
// OFTString with the exact decimal under MONEY=STRING. Each value is the toolkit's typed
// cell (cell.h), mapped in one switch: a real the double nearest the shortest text that
// reads back to the float (0.1 for 0.1f), as the text exports write it; what `rbs export`
// writes as null is a null field. OGR's strings end at a NUL, so a text's NULs are left out
// (the rest kept) and reported as the export's warnings are.
//
// FIDs are the table's record numbers from 0 (the first record read is 0), so that
// GetFeature(n) and SetNextByIndex(n) name the same record. Features are made one at a time
// through the toolkit's table cursor (table_cursor.h): memory stays flat however long the
// table. Reading keeps the Reader's places in the layer's PositionIndex (bounded, however
// long the table); GetFeature and SetNextByIndex go to the nearest kept place before the
// record asked for and read on from there, never from the table's start again. A layer read
// to its end without either (ogr2ogr) lets its places go, so that a database of many tables
// converted costs no more memory than one. Fields the caller ignores
// (OGRLayer::SetIgnoredFields, ogr2ogr -select) are left unset, not rendered.
#ifndef RBS_GDAL_LAYER_H
#define RBS_GDAL_LAYER_H

#include <ogrsf_frmts.h>

#include <string>
#include <vector>

#include "datasource.h"
#include "position_index.h"
#include "reader.h"

namespace rbs::gdal {

class Layer final : public OGRLayer, public OGRGetNextFeatureThroughRaw<Layer> {
    DEFINE_GET_NEXT_FEATURE_THROUGH_RAW(Layer)

public:
    // `table` is one of the data source's tables, its records counted, which outlive the
    // layer.
    Layer(DataSource& source, const rbs::TableEntry& table, const std::string& name);
    ~Layer() override;

    void ResetReading() override;
    OGRFeature* GetNextRawFeature();
    OGRErr SetNextByIndex(GIntBig index) override;
    OGRFeature* GetFeature(GIntBig fid) override;
    GIntBig GetFeatureCount(int force) override;
    OGRFeatureDefn* GetLayerDefn() override { return defn_; }
    int TestCapability(const char* capability) override;
    GDALDataset* GetDataset() override { return &source_; }

private:
    bool filtered() const { return m_poAttrQuery != nullptr || m_poFilterGeom != nullptr; }
    // The cursor before record `row` (table_cursor.h); false when there is none.
    bool seekTo(Cursor& cursor, GIntBig row);
    // The cursor's next record; null at the end.
    const rbs::Record* read(Cursor& cursor);
    OGRFeature* feature(const rbs::Record& record);
    void setField(OGRFeature& feature, const rbs::Record& record, int column);

    DataSource& source_;
    const rbs::TableEntry& table_;
    OGRFeatureDefn* defn_;
    Cursor sequential_;
    rbs::PositionIndex places_;
    std::string scratch_;
};

}  // namespace rbs::gdal

#endif  // RBS_GDAL_LAYER_H

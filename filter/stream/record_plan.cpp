// SPDX-License-Identifier: MIT
// record_plan.cpp - see record_plan.h.
#include "stream/record_plan.h"

#include <algorithm>

#include "decode/text.h"

namespace {

struct Taking {
    RecordStep step;
    int length;  // bytes of the record the field takes
    int reach;   // bytes from the field's start it reads in place
};

Taking taking(const RbsColumn& column) {
    switch (column_kind(column.type)) {
        case ColumnKind::Integer:
        case ColumnKind::Date: return {RecordStep::Integer, 4, 4};
        case ColumnKind::Real: return {RecordStep::Real, 4, 4};
        case ColumnKind::Time: return {RecordStep::Time, 4, 4};
        case ColumnKind::Money: return {RecordStep::Money, 8, 8};
        case ColumnKind::Double: return {RecordStep::Double, 8, 8};
        case ColumnKind::Note: return {RecordStep::Stream, 0, 0};  // its characters lie elsewhere
        default: {  // text, and every code no other decoder takes
            const int width = text_field_width(column.width);
            if (width > kTextSegmentMax) return {RecordStep::Stream, 0, 0};
            return {RecordStep::Text, width, text_read_extent(width)};
        }
    }
}

}  // namespace

void plan_record(RbsProc* proc) {
    RecordPlan& plan = proc->work.plan;
    const int columns = std::min<int>(proc->section.columnCount, kMaxColumns);
    int offset = 0;
    int extent = 0;
    bool inPlace = true;  // while every step so far takes its field in place
    for (int i = 0; i < columns; ++i) {
        const Taking t = taking(proc->section.columns[i]);
        plan.steps[i] = static_cast<uint8_t>(t.step);
        plan.textWidths[i] = static_cast<uint8_t>(t.step == RecordStep::Text ? t.length : 0);
        inPlace = inPlace && t.step != RecordStep::Stream;
        if (inPlace) {
            extent = std::max(extent, offset + t.reach);
            offset += t.length;
        }
    }
    plan.steps[columns] = static_cast<uint8_t>(RecordStep::End);
    plan.inPlaceExtent = static_cast<uint16_t>(extent);
}

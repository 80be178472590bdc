// SPDX-License-Identifier: MIT
// record_plan.h - the record reader's plan of a table: what it does with each column.
//
// Every field of a record has a length the catalog fixes (4 bytes, 8 for money and double, a
// text column's width), so the decoder, the length and the room each column's field needs in
// the stream's buffer are the same for every record of a table. plan_record works them out
// once, when a read starts, into the instance record's RecordPlan: one step per column, in
// column order, then RecordStep::End. The reader then only follows the steps, and tests the
// buffer's room once for the leading run of steps that take their field in place.
//
// The plan is made from the section block as it stands when the read starts. Every step is
// bounded by the plan itself (a text step's width is at most kTextSegmentMax, inPlaceExtent
// covers the leading in-place steps), so a section block the host changes afterwards can
// give the reader other values, never a read outside the buffer.
#ifndef RBS_FILTER_STREAM_RECORD_PLAN_H
#define RBS_FILTER_STREAM_RECORD_PLAN_H

#include <cstdint>

#include "vs_rbs_proc.h"

enum class RecordStep : uint8_t {
    End = 0,  // after the last column; a cleared plan has no columns
    Integer,  // 4 bytes, an integer or a date (a date's null marker and number are an integer's)
    Real,     // 4 bytes
    Time,     // 4 bytes
    Money,    // 8 bytes
    Double,   // 8 bytes
    Text,     // textWidths[i] bytes, one segment: text and every code no other decoder takes
    Stream,   // through the column's decoder and the stream: a note, text of several segments
};

// The step of column i. Masked to the eight steps, which a switch over them then takes without
// a test of its range: a plan holds no other value.
inline RecordStep step_at(const RecordPlan& plan, int i) {
    return static_cast<RecordStep>(plan.steps[i] & 7);
}

// Makes proc's plan for the columns of the section block: at most kMaxColumns of them.
void plan_record(RbsProc* proc);

#endif  // RBS_FILTER_STREAM_RECORD_PLAN_H

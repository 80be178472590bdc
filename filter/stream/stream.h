// SPDX-License-Identifier: MIT
// stream.h - record streaming: the record chain of a table in the data file.
//
// A table's records lie in the data file as a chain. Each record is a 10-byte header
// followed at once by its fields in column order (little-endian numbers):
//
//   offset 0  u32  position of the next record header of the chain
//   offset 4  4 bytes, passed over
//   offset 8  i16  status: the record is live when it is 1 or more
//
// Positions in the chain are taken as even (an odd one is reduced by 1). The position of the
// status field, two bytes before the first field, is the base of the record's note offsets.
//
// The chain walk follows the chain from save.nextRecordPos to the next live record. It ends
// without one when the data file has no header at a position, and when the chain comes back
// to a header already visited while reading the current table: a table read therefore costs
// time linear in its chain, however the chain is made.
#ifndef RBS_FILTER_STREAM_STREAM_H
#define RBS_FILTER_STREAM_STREAM_H

#include "vs_rbs_proc.h"

// Whether the stream routines may run: a database is open and the host gave a stream. Called
// out of order (before an open, after a failed one or after VwStreamClose) they do nothing
// and answer VW_FAILED.
inline bool stream_usable(const CharStream* stream, const RbsProc* proc) {
    return stream != nullptr && database_open(proc);
}

// Leaves the data stream on the first field of the next live record and nextRecordPos on
// the header after it: true. False when the chain has no further live record: the caller
// ends the table.
bool chain_walk(RbsProc* proc);

// Forgets the headers visited so far and the end of the last walk: a new section, or a
// restored position.
void chain_restart(RbsProc* proc);
// chain_restart for a read resumed at the record whose first field is at firstField: that
// record is read next, so a chain that comes back to its header loops.
void chain_resume(RbsProc* proc, uint32_t firstField);

#endif  // RBS_FILTER_STREAM_STREAM_H

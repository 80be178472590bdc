// SPDX-License-Identifier: MIT
// sample.h - the sample database the project ships: four small tables of a trading firm
// (CUSTOMER, ORDERS, PRODUCT and the empty ARCHIVE) behind the system tables a real database
// carries, with records entered over time so that the tables' chains interleave.
//
// It holds every column type, nulls of each, dead records of several statuses, notes longer
// than one text segment, code page 437 characters and money at its 16-digit limit, so that
// one read of it meets every path a viewer sees in an ordinary database. rbs-mkdb sample
// writes it and the tests read it; the description is the one definition of its bytes.
//
// Text is stored in code page 437, as the DOS program wrote it; dates are Julian day
// numbers, times seconds of the day, money amounts in cents.
#ifndef RBS_WRITER_SAMPLE_H
#define RBS_WRITER_SAMPLE_H

#include <cstdint>

#include "rbs_writer.h"

namespace rbs::writer {

Database sampleDatabase();

// The Julian day number of a date of the Gregorian calendar, as date fields store it.
int32_t julianDay(int year, int month, int day);
// Seconds since midnight, as time fields store them.
uint32_t secondsOfDay(int hours, int minutes, int seconds);

}  // namespace rbs::writer

#endif  // RBS_WRITER_SAMPLE_H

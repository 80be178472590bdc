// SPDX-License-Identifier: MIT
// decode_fixture.h - one data file and one instance record, set up the way the record
// reader hands them to a field decoder: the stream on the field's first byte, the output
// routines a Trace, and the current section's column storages announced to it.
#ifndef RBS_TESTS_DECODE_FIXTURE_H
#define RBS_TESTS_DECODE_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "host/session.h"
#include "io/char_stream.h"
#include "output.h"
#include "vs_rbs_proc.h"

struct DecodeSession {
    testhost::Session session;
    RbsProc* proc = session.proc;

    // The data file holds bytes. Every field of the record before soRoutines starts at 0, as
    // VwStreamOpen leaves it; storages announces one column each, as a section's field
    // definitions do, so that the trace knows how wide each SoField value is.
    DecodeSession(std::vector<uint8_t> bytes, std::initializer_list<uint16_t> storages = {}) {
        std::memset(static_cast<void*>(proc), 0, VW_CLEARED_SIZE);
        session.fs.add("DB2.RBF", std::move(bytes));
        EXPECT_TRUE(session.attach("DB2.RBF"));
        proc->work.dataFile = session.stream;
        so_begin_fields(proc);
        for (const uint16_t storage : storages) {
            FieldDef def{};
            def.size = sizeof(FieldDef);
            def.storage = storage;
            so_field_def(proc, &def);
        }
        so_end_fields(proc);
        session.trace.clear();
    }

    uint32_t position() const { return VwCharTell(session.stream); }
    int next_byte() { return VwCharNext(session.stream); }
    const std::vector<std::string>& lines() const { return session.trace.lines(); }
};

#endif  // RBS_TESTS_DECODE_FIXTURE_H

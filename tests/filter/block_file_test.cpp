// SPDX-License-Identifier: MIT
// block_file_test.cpp - the host file handle wrappers and the sibling open's fallback.
#include <gtest/gtest.h>

#include <string>

#include "host/mem_fs.h"
#include "io/block_file.h"

namespace {

using testhost::MemFs;
using testhost::Op;

// A name that cannot be opened as given is cut after its last backslash, slash or colon, and the
// rest is tried in the parent's directory. "A:ACCT1.RBF" becomes ACCT1.RBF and is found as
// data/ACCT1.RBF.
TEST(BlockOpen, FallsBackToTheBaseNameBesideTheParent) {
    struct Case {
        std::string name, base;
    };
    for (const Case& c : {Case{"D:\\DB\\ACCT1.RBF", "ACCT1.RBF"},
                          Case{"../db/ACCT1.RBF", "ACCT1.RBF"}, Case{"A:ACCT1.RBF", "ACCT1.RBF"},
                          Case{"/ACCT1.RBF", "ACCT1.RBF"}, Case{"ACCT1.RBF", "ACCT1.RBF"},
                          Case{"dir/", ""}}) {
        // A fresh file system per case keeps log entries 0 and 1 those of this case; opening the
        // parent directly on it logs nothing.
        MemFs fs;
        fs.add("data/ACCT2.RBF", {});
        fs.add("data/ACCT1.RBF", {});
        BlockFile parent = fs.open("data/ACCT2.RBF");
        BlockFile opened = VwBlockOpen(parent, c.name.c_str(), 0);
        ASSERT_EQ(fs.log().size(), 2u) << c.name;
        EXPECT_EQ(fs.log()[0], "open 1 " + c.name + " 1");
        EXPECT_EQ(fs.log()[1], "open 9 " + c.base + " beside data/ACCT2.RBF 1");
        // "dir/" leaves an empty base name: the sibling request is still made, and its failure is
        // the result.
        if (c.base.empty()) {
            EXPECT_EQ(opened, VW_BLOCK_FAILED);
        } else {
            ASSERT_NE(opened, VW_BLOCK_FAILED) << c.name;
            EXPECT_EQ(fs.nameOf(opened), "data/ACCT1.RBF");
            EXPECT_EQ(fs.positionOf(opened), 0u);
        }
    }
}

TEST(BlockOpen, ByNameFirstAndNothingForAnEmptyName) {
    MemFs fs;
    fs.add("data/ACCT2.RBF", {});
    fs.add("data/ACCT1.RBF", {});
    BlockFile parent = fs.open("data/ACCT2.RBF");
    // A wholly empty name fails before any request reaches the host, unlike "dir/" above.
    EXPECT_EQ(VwBlockOpen(parent, "", 0), VW_BLOCK_FAILED);
    EXPECT_TRUE(fs.log().empty());
    BlockFile opened = VwBlockOpen(parent, "data/ACCT1.RBF", 0);
    ASSERT_NE(opened, VW_BLOCK_FAILED);
    EXPECT_EQ(fs.log().size(), 1u);  // no sibling request after a successful open by name
    // The file exists, and its base name beside the parent names it again, so the result is a
    // failure only if the sibling open fails too.
    fs.add("data/NONE1.RBF", {});
    fs.fail(Op::Open, 1, true);
    EXPECT_EQ(VwBlockOpen(parent, "data/NONE1.RBF", 0), VW_BLOCK_FAILED);
}

TEST(BlockOpen, RefusesABaseNameThatDoesNotFit) {
    MemFs fs;
    fs.add("P2", {});
    BlockFile parent = fs.open("P2");
    // The limit of 255 characters applies to the base name alone: "x/" and 255 letters make 257
    // and still open.
    const std::string fits(255, 'A'), tooLong(256, 'A');
    fs.add(fits, {});
    // The file is there, so the refusal below comes from the length and not from a missing file.
    fs.add(tooLong, {});
    EXPECT_NE(VwBlockOpen(parent, ("x/" + fits).c_str(), 0), VW_BLOCK_FAILED);
    fs.clearLog();
    EXPECT_EQ(VwBlockOpen(parent, ("x/" + tooLong).c_str(), 0), VW_BLOCK_FAILED);
    EXPECT_EQ(fs.log().size(), 1u);  // only the open by name
}

TEST(BlockFile, ReadSeekTellAndClosePassStraightThrough) {
    MemFs fs;
    fs.add("F", std::vector<uint8_t>(5000, 7));
    BlockFile h = fs.open("F");
    EXPECT_EQ(VwBlockSeek(h, 4096, 0), 0);
    EXPECT_EQ(fs.log().back(), "seek F 0 4096");
    EXPECT_EQ(VwBlockTell(h), 4096u);
    uint8_t buffer[512];
    uint16_t got = 0;
    // 4900 of 5000 bytes leaves 100 for a request of 512.
    EXPECT_EQ(VwBlockSeek(h, 4900, 0), 0);
    EXPECT_EQ(VwBlockRead(h, buffer, 512, &got), 0);
    EXPECT_EQ(got, 100);  // a short read is a success

    fs.fail(Op::Read, 1);
    // A stale count shows that a failed read sets it to 0.
    got = 99;
    EXPECT_EQ(VwBlockRead(h, buffer, 512, &got), -1);
    EXPECT_EQ(got, 0);
    fs.fail(Op::Seek, 1);
    EXPECT_EQ(VwBlockSeek(h, 0, 0), -1);
    fs.fail(Op::Tell, 1);
    EXPECT_EQ(VwBlockTell(h), 0xFFFFFFFFu);
    // A failing close is still reported as 0, and the handle is gone afterwards.
    fs.fail(Op::Close, 1);
    EXPECT_EQ(VwBlockClose(h), 0);
    EXPECT_EQ(fs.openHandles(), 0);
}

}  // namespace

// The in-memory index: lookups, growth, and what reaches the index file.
#include "trawler/ndxcache.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>

#include "common/records.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "tests/support/fixtures.h"
#include "trawler/log.h"
#include "trawler/writefail.h"

namespace trawler {
namespace {

// Passed to the writer thread as its period, and kept short because the background test has to
// wait for a cycle.
constexpr int kShortPeriodMs = 200;

// Builds the bytes of an index file from records of fixed size laid end to end. The caller
// supplies the header itself, as the first record with an empty path and position 0.
std::string IndexBytes(const std::vector<common::IndexRecord>& records) {
    std::string bytes;
    for (const common::IndexRecord& r : records) {
        std::array<unsigned char, common::kIndexRecordSize> b{};
        common::EncodeIndex(r, b);
        bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
    }
    return bytes;
}

// Gives the header as element 0, so the size is one more than the number of entries and entry n is
// element n. The loop condition leaves out a last record that is not complete.
std::vector<common::IndexRecord> ReadIndexFile(const std::string& path) {
    std::string bytes = testsupport::ReadFile(path);
    std::vector<common::IndexRecord> out;
    for (size_t at = 0; at + common::kIndexRecordSize <= bytes.size();
         at += common::kIndexRecordSize) {
        std::array<unsigned char, common::kIndexRecordSize> b;
        std::copy_n(reinterpret_cast<const unsigned char*>(bytes.data() + at), b.size(), b.begin());
        out.push_back(common::DecodeIndex(b));
    }
    return out;
}

class NdxCacheTest : public ::testing::Test {
  protected:
    // The index writer shows its state on the console, so a screen of known size has to exist
    // before a test starts it and reads the cells back.
    void SetUp() override { con::InitForTest(80, 25); }
    // The file is written first, so OpenIndexFile finds it in place, even when it is empty, and is
    // expected to answer false for it.
    void Load(const std::string& bytes) {
        testsupport::WriteFile(file_, bytes);
        ASSERT_FALSE(index_.OpenIndexFile(file_));
        ASSERT_TRUE(index_.LoadIndex());
    }
    // The order of these members matters: file_ is made from dir_, log_ from failed_, and index_
    // from both failed_ and log_. Destruction runs backwards, so the writer thread ends while
    // everything it may use still exists.
    testsupport::TempDir dir_;
    std::string file_ = dir_ / "site.ndx";
    FailedWrites failed_;
    RunLog log_{failed_};
    IndexCache index_{failed_, log_};  // its writer stops when it goes
};

TEST_F(NdxCacheTest, LookupGivesTheFirstEntryOfAPath) {
    Load(IndexBytes({{"", 0}, {"/a.html", 1}, {"/b.html", 2}, {"/a.html", 3}, {"/A.html", 4}}) +
         std::string(100, 'x'));  // a partial tail is no entry
    // Five records were loaded, but the header is entry 0 and is not counted.
    EXPECT_EQ(index_.IndexEntryCount(), 4);
    EXPECT_EQ(index_.LookupPath("/a.html"), 1);
    EXPECT_EQ(index_.LookupPath("/A.html"), 4);
    EXPECT_EQ(index_.LookupPath("/b.html"), 2);
    // 0 means that the path is unknown, so the entries in these tests have data positions from 1
    // up.
    EXPECT_EQ(index_.LookupPath("/c.html"), 0);
    EXPECT_EQ(index_.LookupPath(""), 0);

    // A later entry of a known path does not change the answer.
    EXPECT_EQ(index_.AppendIndexEntry({"/b.html", 9}), 5);
    EXPECT_EQ(index_.LookupPath("/b.html"), 2);
    // The append answers with the number of the new entry, 6, while a lookup gives the data
    // position stored in it, 10.
    EXPECT_EQ(index_.AppendIndexEntry({"/new.html", 10}), 6);
    EXPECT_EQ(index_.LookupPath("/new.html"), 10);
}

TEST_F(NdxCacheTest, OnlyPlacedEntriesReachTheFile) {
    const std::string header = IndexBytes({{"", 0}});
    Load(header);
    EXPECT_EQ(index_.IndexEntryCount(), 0);
    EXPECT_EQ(index_.WriteIndexBack(), 0);
    EXPECT_EQ(testsupport::ReadFile(file_), header);

    index_.AppendIndexEntry({"/one.html", 1});
    index_.AppendIndexEntry({"/two.gif", 2});
    index_.AppendIndexEntry({"/three.gif", 3});
    EXPECT_EQ(index_.LookupPath("/three.gif"), 3);  // seen at once
    EXPECT_EQ(index_.WriteIndexBack(), 0);
    EXPECT_EQ(testsupport::ReadFile(file_), header);

    // Releases entries 1 and 2 for saving. Entry 3 stays in memory only, so the file then holds
    // the header and two records.
    index_.MarkPlaced(2);
    EXPECT_EQ(index_.WriteIndexBack(), 2);
    auto written = ReadIndexFile(file_);
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[0].path, "");
    EXPECT_EQ(written[0].DatPos, 0);  // the header on disk keeps 0
    EXPECT_EQ(written[1].path, "/one.html");
    EXPECT_EQ(written[2].DatPos, 2);

    index_.MarkPlaced(1);   // never goes back
    index_.MarkPlaced(99);  // never past the cache
    EXPECT_EQ(index_.PlacedCount(), 3);
    // The result is the number of entries saved so far, not of those added by this call, which
    // would be 1.
    EXPECT_EQ(index_.WriteIndexBack(), 3);
    EXPECT_EQ(ReadIndexFile(file_).size(), 4u);
}

TEST_F(NdxCacheTest, GrowsPastAThousandEntries) {
    Load(IndexBytes({{"", 0}, {"/old.html", 1}}));
    // Entry number and data position are the same i here, so an entry lost or moved while the
    // cache grows shows in the checks below.
    for (int i = 2; i <= 2500; ++i) index_.AppendIndexEntry({"/p" + std::to_string(i) + ".gif", i});
    index_.MarkPlaced(index_.IndexEntryCount());
    EXPECT_EQ(index_.WriteIndexBack(), 2500);
    auto written = ReadIndexFile(file_);
    ASSERT_EQ(written.size(), 2501u);
    EXPECT_EQ(written[1].path, "/old.html");
    EXPECT_EQ(written[2500].path, "/p2500.gif");
    EXPECT_EQ(written[2500].DatPos, 2500);
    EXPECT_EQ(index_.LookupPath("/p1234.gif"), 1234);
}

TEST_F(NdxCacheTest, FileWithoutHeaderLoadsEmpty) {
    // The file lacks even the header. The first entry still gets number 1, and the first save puts
    // a header in front of it, which gives two records.
    Load("");
    EXPECT_EQ(index_.IndexEntryCount(), 0);
    EXPECT_EQ(index_.AppendIndexEntry({"/x.html", 1}), 1);
    index_.MarkPlaced(1);
    EXPECT_EQ(index_.WriteIndexBack(), 1);
    auto written = ReadIndexFile(file_);
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].path, "");
    EXPECT_EQ(written[1].path, "/x.html");
}

// The writer thread saves what was placed while the main thread goes on
// appending; run under ThreadSanitizer this also checks the hand-over.
TEST_F(NdxCacheTest, WriterSavesPlacedEntriesInTheBackground) {
    Load(IndexBytes({{"", 0}}));
    index_.StartIndexWriter(kShortPeriodMs);
    for (int i = 1; i <= 300; ++i) {
        // The append has to come before the mark, since MarkPlaced does not go beyond the entries
        // in the cache.
        index_.AppendIndexEntry({"/p" + std::to_string(i) + ".html", i});
        index_.MarkPlaced(i);
    }
    // Waits for the writer's cycle (one period), with a generous limit.
    bool saved = false;
    for (int waited = 0; waited < 20000 && !saved; waited += 50) {
        // Both signs must hold in the same round: the header with 300 entries in the file, and the
        // writer's word on the screen. RowText takes the row first, then the first and last
        // column.
        saved = ReadIndexFile(file_).size() == 301u && con::RowText(11, 74, 78) == "SAVE ";
        if (!saved) platform::SleepMs(50);
    }
    EXPECT_TRUE(saved);
    index_.AppendIndexEntry({"/late.html", 301});
    index_.MarkPlaced(301);
    EXPECT_EQ(index_.WriteIndexBack(), 301);  // stops the writer, then saves
    EXPECT_EQ(ReadIndexFile(file_).back().path, "/late.html");
    // At takes the column before the row, the other way round than RowText, so this is the first
    // cell of the word read above.
    EXPECT_EQ(con::At(74, 11).attr, 16 + 10);
}

}  // namespace
}  // namespace trawler

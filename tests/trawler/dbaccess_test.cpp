// Already here, and recording fetched objects.
#include "trawler/dbaccess.h"

#include <gtest/gtest.h>

#include <array>

#include "common/records.h"
#include "platform/console.h"
#include "tests/support/fixtures.h"
#include "trawler/log.h"
#include "trawler/ndxcache.h"
#include "trawler/writefail.h"

namespace trawler {
namespace {

// The array starts zeroed and the string is built with an explicit length, so zero bytes inside a
// record are kept and each result is exactly kDataRecordSize long. The tests join these strings
// into whole files and compute positions from that size.
std::string DataBytes(const common::DataRecord& r) {
    std::array<unsigned char, common::kDataRecordSize> b{};
    common::EncodeData(r, b);
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

std::string IndexBytes(const common::IndexRecord& r) {
    std::array<unsigned char, common::kIndexRecordSize> b{};
    common::EncodeIndex(r, b);
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

// Fields not set here keep their defaults. A record that differs from this in its day alone
// already counts as another object in the tests below.
common::DataRecord Object(const std::string& server, const std::string& path) {
    common::DataRecord d;
    d.server = server;
    d.path = path;
    d.year = 1996;
    return d;
}

class DbAccessTest : public ::testing::Test {
  protected:
    void SetUp() override { con::InitForTest(80, 25); }
    void Open(const std::string& data, const std::string& index) {
        testsupport::WriteFile(dat_, data);
        testsupport::WriteFile(ndx_, index);
        platform::RuntimeFailure failure;
        ASSERT_TRUE(db_.OpenDataFile(dat_, failure));
        // The two opens report in opposite ways: OpenDataFile returns true on success,
        // OpenIndexFile returns false. The index can be loaded only once its file is open.
        ASSERT_FALSE(db_.index.OpenIndexFile(ndx_));
        ASSERT_TRUE(db_.index.LoadIndex());
    }
    // The order of these members matters: the paths are built from the folder, the log from
    // failed_, and the database from both. Destruction runs in reverse, so the database goes
    // before the folder its files are in.
    testsupport::TempDir dir_;
    std::string dat_ = dir_ / "s.dat";
    std::string ndx_ = dir_ / "s.ndx";
    FailedWrites failed_;
    RunLog log_{failed_};
    Database db_{failed_, log_};
};

TEST_F(DbAccessTest, FirstObjectGoesToPositionOne) {
    Open(DataBytes(common::DataHeader()), IndexBytes(common::IndexHeader()));
    common::DataRecord object = Object("srv", "/a/b.gif");
    object.PathDir = "/a/";
    object.PathName = "b.gif";
    EXPECT_FALSE(db_.IsAlreadyHere(object));
    common::IndexRecord entry;
    EXPECT_EQ(db_.AddObject(object, entry), 1);
    EXPECT_EQ(entry.path, "/a/b.gif");
    EXPECT_EQ(entry.DatPos, 1);
    EXPECT_TRUE(db_.IsAlreadyHere(object));
    // Paths are compared with regard to case, so B.gif is another object than b.gif.
    EXPECT_FALSE(db_.IsAlreadyHere(Object("srv", "/a/B.gif")));

    std::string bytes = testsupport::ReadFile(dat_);
    ASSERT_EQ(bytes.size(), 2u * common::kDataRecordSize);
    // The header takes position 0, so the record at DatPos 1 begins one record size into the file.
    EXPECT_EQ(bytes.substr(common::kDataRecordSize), DataBytes(object));
}

TEST_F(DbAccessTest, RecordOfAnotherServerOrDateIsNotHere) {
    common::DataRecord other = Object("other", "/x.html");
    common::DataRecord dated = Object("srv", "/y.html");
    dated.day = 3;
    Open(DataBytes(common::DataHeader()) + DataBytes(other) + DataBytes(dated),
         IndexBytes(common::IndexHeader()) + IndexBytes({"/x.html", 1}) +
             IndexBytes({"/y.html", 2}));
    // The index does find /x.html, but its entry leads to data record 1, which belongs to the
    // other server.
    EXPECT_FALSE(db_.IsAlreadyHere(Object("srv", "/x.html")));
    EXPECT_FALSE(db_.IsAlreadyHere(Object("srv", "/y.html")));
    EXPECT_TRUE(db_.IsAlreadyHere(Object("other", "/x.html")));

    // Recorded again, the first entry still answers lookups.
    common::IndexRecord entry;
    EXPECT_EQ(db_.AddObject(Object("srv", "/x.html"), entry), 3);
    EXPECT_EQ(entry.DatPos, 3);
    EXPECT_FALSE(db_.IsAlreadyHere(Object("srv", "/x.html")));
}

TEST_F(DbAccessTest, PointerPastTheEndIsAReadErrorAndTheRunGoesOn) {
    Open(DataBytes(common::DataHeader()) + std::string(500, '\0'),
         IndexBytes(common::IndexHeader()) + IndexBytes({"/gone.html", 7}));
    EXPECT_FALSE(db_.IsAlreadyHere(Object("srv", "/gone.html")));
    // Only the first 37 characters, the length of the expected text, are compared; what follows on
    // the row is left open.
    EXPECT_EQ(con::RowText(1).substr(0, 37), "database read error: error code: 100 ");
    common::IndexRecord entry;
    // The result is the place in the index, not in the data file: the header and /gone.html hold 0
    // and 1, so the new entry is 2, while its data record goes to 1.
    EXPECT_EQ(db_.AddObject(Object("srv", "/gone.html"), entry), 2);
    EXPECT_EQ(entry.DatPos, 1);  // the partial tail was no record
    // The new record is written over the 500 stray bytes, not after them; otherwise the file would
    // be longer than two records.
    EXPECT_EQ(testsupport::ReadFile(dat_).size(), 2u * common::kDataRecordSize);
}

TEST_F(DbAccessTest, DataFileWithoutHeaderGetsItBack) {
    Open("", IndexBytes(common::IndexHeader()));
    common::IndexRecord entry;
    // The data file is empty here, yet the object must not land in position 0, so the header is
    // written first.
    EXPECT_EQ(db_.AddObject(Object("srv", "/a.html"), entry), 1);
    EXPECT_EQ(entry.DatPos, 1);
    std::string bytes = testsupport::ReadFile(dat_);
    ASSERT_EQ(bytes.size(), 2u * common::kDataRecordSize);
    EXPECT_EQ(bytes.substr(0, common::kDataRecordSize), DataBytes(common::DataHeader()));
}

}  // namespace
}  // namespace trawler

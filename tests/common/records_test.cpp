// The three record layouts, checked byte by byte at their offsets.
#include "common/records.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "common/siteconfig.h"
#include "platform/errors.h"
#include "platform/recordfile.h"
#include "tests/support/fixtures.h"

namespace {

using namespace common;
using Bytes = std::vector<unsigned char>;

// Puts four bytes together lowest first, so the result does not depend on the byte order of the
// machine. The top byte is made unsigned before its shift, because 0x80 or more shifted by 24 does
// not fit a signed int. The bytes FE FF FF FF give -2.
int32_t IntAt(const Bytes& b, size_t at) {
    return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                                static_cast<uint32_t>(b[at + 3]) << 24);
}

void PutIntAt(Bytes& b, size_t at, int32_t v) {
    // Shifting the unsigned form sends a negative number out as its two's complement bytes, so -1
    // becomes four times 0xFF.
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<unsigned char>(static_cast<uint32_t>(v) >> (8 * i));
}

// The text field at `at`: its length byte, its characters, and zeros in
// the rest of its capacity.
void ExpectText(const Bytes& b, size_t at, size_t capacity, const std::string& text) {
    // A failing ASSERT leaves only this helper, not the calling test. It stops here because the
    // checks below rely on a correct length.
    ASSERT_EQ(b[at], text.size()) << "length byte at " << at;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[at + 1]), text.size()), text) << at;
    // Starts behind the last character and stops at the end of the capacity. For "home" at 0 with
    // capacity 20 it checks bytes 5 to 20.
    for (size_t i = at + 1 + text.size(); i < at + 1 + capacity; ++i) {
        ASSERT_EQ(b[i], 0) << "byte " << i << " behind the text at " << at;
    }
}

// The length byte is given apart from the characters, so that a test can claim more text than it
// writes. The copy is unchecked: the caller must leave room for all of `chars`.
void PutTextAt(Bytes& b, size_t at, unsigned char length, const std::string& chars) {
    b[at] = length;
    std::memcpy(&b[at + 1], chars.data(), chars.size());
}

SiteConfig SampleSite() {
    SiteConfig s;
    s.nickname = "home";
    s.RecDepth = 3;
    s.server = "www.example.org";
    s.RemPath = "/index.html";
    s.LocalPath = "/srv/mirror";
    // Four different bytes, so that a wrong byte order shows. The values below serve the same end:
    // a negative number, two flags that differ, and texts in the first and the last exclusion slot
    // with empty ones between.
    s.MaxNrLinks = 0x01020304;
    s.MaxNrPics = -2;
    s.UseDBaseHTML = true;
    s.UseDBasePics = false;
    s.DoNotGet[0] = "2";
    s.DoNotGet[1] = "/cgi-bin/";
    s.DoNotGet[2] = "private";
    s.DoNotGet[20] = "last";
    return s;
}

TEST(SiteRecord, BytesStandAtTheirOffsets) {
    // Filled with a value that is neither zero nor text, so that a byte the encoder fails to write
    // is caught by the zero checks in ExpectText.
    Bytes b(kSiteRecordSize, 0xEE);
    EncodeSite(SampleSite(), std::span<unsigned char, kSiteRecordSize>(b.data(), kSiteRecordSize));
    // A text field takes its capacity plus one length byte and nothing is padded: 0 + 21 = 21 for
    // RecDepth, + 4 = 25 for the server, + 51 = 76 for RemPath, and so on up to 288.
    ExpectText(b, 0, 20, "home");
    EXPECT_EQ(IntAt(b, 21), 3);
    ExpectText(b, 25, 50, "www.example.org");
    ExpectText(b, 76, 100, "/index.html");
    ExpectText(b, 177, 100, "/srv/mirror");
    EXPECT_EQ((std::vector<unsigned char>{b[278], b[279], b[280], b[281]}),
              (std::vector<unsigned char>{4, 3, 2, 1}));
    EXPECT_EQ(IntAt(b, 282), -2);
    EXPECT_EQ(b[286], 1);
    EXPECT_EQ(b[287], 0);
    ExpectText(b, 288, 100, "2");
    ExpectText(b, 288 + 101, 100, "/cgi-bin/");
    ExpectText(b, 288 + 2 * 101, 100, "private");
    ExpectText(b, 288 + 3 * 101, 100, "");
    // The last of the 21 slots starts at 288 + 2020 = 2308 and ends at byte 2408, the last of the
    // record.
    ExpectText(b, 288 + 20 * 101, 100, "last");
    EXPECT_EQ(288 + 21 * 101, kSiteRecordSize);
}

TEST(SiteRecord, TextsAreCutToTheirCapacity) {
    SiteConfig s;
    s.nickname = std::string(30, 'n');
    s.server = std::string(60, 's');
    s.RemPath = std::string(255, 'r');
    s.DoNotGet[20] = std::string(101, 'x');
    Bytes b(kSiteRecordSize);
    EncodeSite(s, std::span<unsigned char, kSiteRecordSize>(b.data(), kSiteRecordSize));
    ExpectText(b, 0, 20, std::string(20, 'n'));
    // Ten characters of the nickname are dropped. Had they been written, they would stand in this
    // number, which starts right behind the field.
    EXPECT_EQ(IntAt(b, 21), 0);
    ExpectText(b, 25, 50, std::string(50, 's'));
    ExpectText(b, 76, 100, std::string(100, 'r'));
    ExpectText(b, 288 + 20 * 101, 100, std::string(100, 'x'));
}

TEST(SiteRecord, ReadsAHandMadeImage) {
    Bytes b(kSiteRecordSize, 'z');  // stale bytes everywhere behind the lengths
    PutTextAt(b, 0, 4, "shop");
    PutIntAt(b, 21, -1);
    PutTextAt(b, 25, 0, "");
    PutTextAt(b, 76, 200, "");  // length byte above the capacity of 100
    PutTextAt(b, 177, 255, "");
    PutIntAt(b, 278, 7);
    // Only the third byte of this number is non-zero, so a reader that took just two bytes would
    // give 0.
    PutIntAt(b, 282, 65536);
    b[286] = 0;
    b[287] = 0x80;  // any non-zero byte is true
    PutTextAt(b, 0 + 288, 1, "1");
    PutTextAt(b, 288 + 101, 101, "");  // one above the capacity
    SiteConfig s =
        DecodeSite(std::span<const unsigned char, kSiteRecordSize>(b.data(), kSiteRecordSize));
    EXPECT_EQ(s.nickname, "shop");
    EXPECT_EQ(s.RecDepth, -1);
    EXPECT_EQ(s.server, "");
    // The length byte says 200, but no more than the capacity of 100 is taken. Those are the
    // filler bytes 77 to 176, so the text never runs into LocalPath.
    EXPECT_EQ(s.RemPath, std::string(100, 'z'));
    EXPECT_EQ(s.LocalPath, std::string(100, 'z'));
    EXPECT_EQ(s.MaxNrLinks, 7);
    EXPECT_EQ(s.MaxNrPics, 65536);
    EXPECT_FALSE(s.UseDBaseHTML);
    EXPECT_TRUE(s.UseDBasePics);
    EXPECT_EQ(s.DoNotGet[0], "1");
    // A length of 101 is cut to 100, which pins the limit exactly; the slot behind it is not
    // touched.
    EXPECT_EQ(s.DoNotGet[1], std::string(100, 'z'));
    EXPECT_EQ(ExclusionCount(s), 1);
}

TEST(SiteRecord, BlankSiteAndBooleans) {
    // A fresh record has empty texts and zero numbers, but both flags start as true. Its empty
    // count text counts as no exclusions.
    SiteConfig s;
    EXPECT_EQ(s.nickname, "");
    EXPECT_EQ(s.RecDepth, 0);
    EXPECT_EQ(s.MaxNrLinks, 0);
    EXPECT_EQ(s.MaxNrPics, 0);
    EXPECT_TRUE(s.UseDBaseHTML);
    EXPECT_TRUE(s.UseDBasePics);
    EXPECT_EQ(ExclusionCount(s), 0);
    EXPECT_STREQ(BoolText(true), "TRUE");
    EXPECT_STREQ(BoolText(false), "FALSE");
}

TEST(SiteRecord, ExclusionCount) {
    // Leading blanks and a plus sign are accepted, while anything behind the digits makes the
    // count 0. Numbers above 20 are cut to 20 and negative ones become 0. A number too large for
    // 32 bits gives 0, not 20.
    const std::vector<std::pair<std::string, int>> cases = {
        {"", 0},   {"3 ", 0}, {"x", 0},  {"25", 20}, {"20", 20},        {"3", 3},
        {" 3", 3}, {"+4", 4}, {"-2", 0}, {"0", 0},   {"99999999999", 0}};
    for (const auto& [text, count] : cases) {
        SiteConfig s;
        s.DoNotGet[0] = text;
        EXPECT_EQ(ExclusionCount(s), count) << '"' << text << '"';
    }
    SiteConfig s;
    // The count is kept as decimal text in slot 0, which leaves slots 1 to 20 for the exclusions
    // themselves.
    SetExclusionCount(s, 17);
    EXPECT_EQ(s.DoNotGet[0], "17");
    SetExclusionCount(s, 0);
    EXPECT_EQ(s.DoNotGet[0], "0");
}

TEST(IndexRecordLayout, BytesStandAtTheirOffsets) {
    Bytes b(kIndexRecordSize, 0xEE);
    std::span<unsigned char, kIndexRecordSize> out(b.data(), kIndexRecordSize);
    EncodeIndex(IndexRecord{"/a/b.html", 0x11223344}, out);
    ExpectText(b, 0, 255, "/a/b.html");
    EXPECT_EQ((std::vector<unsigned char>{b[256], b[257], b[258], b[259]}),
              (std::vector<unsigned char>{0x44, 0x33, 0x22, 0x11}));

    // 255 is the most a single length byte can state, so 45 of the 300 characters are lost.
    // Decoding gives the cut path, not the original one.
    std::string longPath(300, 'p');
    EncodeIndex(IndexRecord{longPath, -1}, out);
    ExpectText(b, 0, 255, std::string(255, 'p'));
    EXPECT_EQ(IntAt(b, 256), -1);
    IndexRecord back = DecodeIndex(out);
    EXPECT_EQ(back.path, std::string(255, 'p'));
    EXPECT_EQ(back.DatPos, -1);

    // Encoded over the long path and the -1 of the step before, so the header must overwrite the
    // whole record with zeros.
    EncodeIndex(IndexHeader(), out);
    EXPECT_EQ(b, Bytes(kIndexRecordSize, 0));
}

TEST(DataRecordLayout, BytesStandAtTheirOffsets) {
    DataRecord r;
    r.server = "www.example.org";
    r.path = "/pics/Logo.GIF";
    r.PathDir = "/pics/";
    r.PathName = "Logo.GIF";
    // The six numbers all differ, so two swapped fields would be noticed, and the negative second
    // shows that the sign is kept.
    r.year = 1996;
    r.month = 1;
    r.day = 2;
    r.hour = 3;
    r.minute = 4;
    r.second = -5;
    Bytes b(kDataRecordSize, 0xEE);
    std::span<unsigned char, kDataRecordSize> out(b.data(), kDataRecordSize);
    EncodeData(r, out);
    // Each of the four texts takes 1 + 255 bytes, which puts the year at 4 * 256 = 1024.
    ExpectText(b, 0, 255, "www.example.org");
    ExpectText(b, 256, 255, "/pics/Logo.GIF");
    ExpectText(b, 512, 255, "/pics/");
    ExpectText(b, 768, 255, "Logo.GIF");
    EXPECT_EQ(b[1024], 0xCC);  // 1996 = 0x07CC, little-endian
    EXPECT_EQ(b[1025], 0x07);
    EXPECT_EQ(IntAt(b, 1024), 1996);
    EXPECT_EQ(IntAt(b, 1028), 1);
    EXPECT_EQ(IntAt(b, 1032), 2);
    EXPECT_EQ(IntAt(b, 1036), 3);
    EXPECT_EQ(IntAt(b, 1040), 4);
    EXPECT_EQ(IntAt(b, 1044), -5);

    DataRecord back = DecodeData(out);
    EXPECT_EQ(back.server, r.server);
    EXPECT_EQ(back.path, r.path);
    EXPECT_EQ(back.PathDir, r.PathDir);
    EXPECT_EQ(back.PathName, r.PathName);
    EXPECT_EQ(back.second, -5);

    // Unlike the index header, this one is not all zeros: its server field holds "init", with
    // zeros everywhere else.
    EncodeData(DataHeader(), out);
    Bytes header(kDataRecordSize, 0);
    header[0] = 4;
    std::memcpy(&header[1], "init", 4);
    EXPECT_EQ(b, header);
}

TEST(DataRecordLayout, StaleBytesBehindALengthAreIgnored) {
    Bytes b(kDataRecordSize, 'q');
    // The four length bytes are set over a buffer full of 'q', so each text must come out exactly
    // as long as its length says, from empty up to the full 255.
    b[0] = 0;
    b[256] = 3;
    b[512] = 255;
    b[768] = 1;
    DataRecord r =
        DecodeData(std::span<const unsigned char, kDataRecordSize>(b.data(), kDataRecordSize));
    EXPECT_EQ(r.server, "");
    EXPECT_EQ(r.path, "qqq");
    EXPECT_EQ(r.PathDir, std::string(255, 'q'));
    EXPECT_EQ(r.PathName, "q");
}

// Records through a real file: positions, counts from the size, partial
// tails.
TEST(DatabaseFiles, RecordsLandAtTheirPositions) {
    testsupport::TempDir dir;
    std::string dat = DataFileName(dir.Path(), "www.example.org");
    std::string ndx = IndexFileName(dir.Path(), "www.example.org");
    EXPECT_EQ(dat, dir / "www.example.org.dat");
    EXPECT_EQ(ndx, dir / "www.example.org.ndx");
    platform::RecordFile d, n;
    ASSERT_EQ(d.Create(dat, kDataRecordSize), 0);
    ASSERT_EQ(n.Create(ndx, kIndexRecordSize), 0);
    // Record 0 of both files is the header, so real records start at 1. The index entry written
    // below carries 1 as DatPos, the number of its data record.
    EXPECT_EQ(WriteData(d, 0, DataHeader()), 0);
    EXPECT_EQ(WriteIndex(n, 0, IndexHeader()), 0);
    DataRecord r;
    r.server = "www.example.org";
    r.path = "/x.html";
    EXPECT_EQ(WriteData(d, 1, r), 0);
    EXPECT_EQ(WriteIndex(n, 1, IndexRecord{"/x.html", 1}), 0);
    // Closed so that the bytes can be looked at from outside and the same two objects can open the
    // files again further down.
    d.Close();
    n.Close();

    std::string datBytes = testsupport::ReadFile(dat);
    std::string ndxBytes = testsupport::ReadFile(ndx);
    ASSERT_EQ(datBytes.size(), 2u * kDataRecordSize);
    ASSERT_EQ(ndxBytes.size(), 2u * kIndexRecordSize);
    EXPECT_EQ(datBytes.substr(0, 5), std::string("\x04init", 5));
    EXPECT_EQ(datBytes.substr(kDataRecordSize + 256, 8), std::string("\x07/x.html", 8));
    EXPECT_EQ(ndxBytes.substr(kIndexRecordSize, 8), std::string("\x07/x.html", 8));
    // The length is passed along because a string built from the bare literal would end at its
    // first zero byte.
    EXPECT_EQ(ndxBytes.substr(kIndexRecordSize + 256, 4), std::string("\x01\0\0\0", 4));

    // A partial tail of 100 bytes is not a record.
    testsupport::WriteFile(dat, datBytes + std::string(100, 'x'));
    ASSERT_EQ(d.Open(dat, kDataRecordSize), 0);
    // 2 * kDataRecordSize + 100 bytes hold two whole records; the rest is left out of the count.
    EXPECT_EQ(d.Count(), 2);
    DataRecord back;
    EXPECT_EQ(ReadData(d, 1, back), 0);
    EXPECT_EQ(back.path, "/x.html");
    // Some bytes do exist at position 2, but not a whole record, so the read answers as if it were
    // past the end.
    EXPECT_EQ(ReadData(d, 2, back), platform::kReadPastEnd);
    EXPECT_EQ(back.path, "/x.html");  // a failed read leaves the record
    ASSERT_EQ(n.Open(ndx, kIndexRecordSize), 0);
    IndexRecord entry;
    EXPECT_EQ(ReadIndex(n, 1, entry), 0);
    EXPECT_EQ(entry.DatPos, 1);
}

TEST(DatabaseFiles, NamesFollowAnExistingSpelling) {
    testsupport::TempDir dir;
    // Only the index file exists, in another spelling. Its name is taken from the directory, while
    // the data name, with nothing to match, is built from the given server name.
    testsupport::WriteFile(dir / "WWW.Example.ORG.NDX", "");
    EXPECT_EQ(IndexFileName(dir.Path(), "www.example.org"), dir / "WWW.Example.ORG.NDX");
    EXPECT_EQ(DataFileName(dir.Path(), "www.example.org"), dir / "www.example.org.dat");
}

}  // namespace

/*
 * Turns index and data records into their fixed byte layouts and back, and moves single records
 * between memory and a record file. The read helpers fetch the bytes and then decode them; the
 * write helpers encode first and then write. Encoder and decoder of a layout share the offsets
 * below, so a changed field has to change in both.
 */
#include "common/records.h"

#include <array>

#include "common/fields.h"
#include "platform/files.h"

namespace common {

namespace {

constexpr size_t kTextCapacity = kRecordTextCapacity;

// Field offsets of the two layouts (see the header).
constexpr size_t kIndexPath = 0, kIndexDatPos = 256;
// Each text takes 256 bytes, its length byte included, so the text offsets step by 256 and the
// integers start at 4 * 256 = 1024.
constexpr size_t kDataServer = 0, kDataPath = 256, kDataPathDir = 512, kDataPathName = 768;
constexpr size_t kDataYear = 1024, kDataMonth = 1028, kDataDay = 1032, kDataHour = 1036,
                 kDataMinute = 1040, kDataSecond = 1044;

}  // namespace

// A path longer than 255 bytes is cut without notice, so a decoded record may hold a shorter path
// than the one that was encoded.
void EncodeIndex(const IndexRecord& r, std::span<unsigned char, kIndexRecordSize> out) {
    PutText(out, kIndexPath, kTextCapacity, r.path);
    PutInt(out, kIndexDatPos, r.DatPos);
}

IndexRecord DecodeIndex(std::span<const unsigned char, kIndexRecordSize> in) {
    IndexRecord r;
    r.path = GetText(in, kIndexPath, kTextCapacity);
    r.DatPos = GetInt(in, kIndexDatPos);
    return r;
}

void EncodeData(const DataRecord& r, std::span<unsigned char, kDataRecordSize> out) {
    PutText(out, kDataServer, kTextCapacity, r.server);
    PutText(out, kDataPath, kTextCapacity, r.path);
    PutText(out, kDataPathDir, kTextCapacity, r.PathDir);
    PutText(out, kDataPathName, kTextCapacity, r.PathName);
    PutInt(out, kDataYear, r.year);
    PutInt(out, kDataMonth, r.month);
    PutInt(out, kDataDay, r.day);
    PutInt(out, kDataHour, r.hour);
    PutInt(out, kDataMinute, r.minute);
    PutInt(out, kDataSecond, r.second);
}

DataRecord DecodeData(std::span<const unsigned char, kDataRecordSize> in) {
    DataRecord r;
    r.server = GetText(in, kDataServer, kTextCapacity);
    r.path = GetText(in, kDataPath, kTextCapacity);
    r.PathDir = GetText(in, kDataPathDir, kTextCapacity);
    r.PathName = GetText(in, kDataPathName, kTextCapacity);
    r.year = GetInt(in, kDataYear);
    r.month = GetInt(in, kDataMonth);
    r.day = GetInt(in, kDataDay);
    r.hour = GetInt(in, kDataHour);
    r.minute = GetInt(in, kDataMinute);
    r.second = GetInt(in, kDataSecond);
    return r;
}

IndexRecord IndexHeader() { return IndexRecord{}; }

DataRecord DataHeader() {
    DataRecord r;
    r.server = "init";
    return r;
}

std::string DataFileName(const std::string& dir, const std::string& server) {
    return platform::ResolveName(dir, server + ".dat");
}

std::string IndexFileName(const std::string& dir, const std::string& server) {
    return platform::ResolveName(dir, server + ".ndx");
}

int ReadIndex(const platform::RecordFile& file, int64_t n, IndexRecord& r) {
    std::array<unsigned char, kIndexRecordSize> bytes;
    // The buffer holds nothing usable until the read succeeds, so an error has to return before
    // the decoding.
    if (const int code = file.Read(n, bytes)) return code;
    r = DecodeIndex(bytes);
    return 0;
}

int WriteIndex(platform::RecordFile& file, int64_t n, const IndexRecord& r) {
    std::array<unsigned char, kIndexRecordSize> bytes;
    EncodeIndex(r, bytes);
    return file.Write(n, bytes);
}

int ReadData(const platform::RecordFile& file, int64_t n, DataRecord& r) {
    std::array<unsigned char, kDataRecordSize> bytes;
    if (const int code = file.Read(n, bytes)) return code;
    r = DecodeData(bytes);
    return 0;
}

int WriteData(platform::RecordFile& file, int64_t n, const DataRecord& r) {
    // The buffer needs no clearing: four texts of 256 bytes and six integers of 4 make 1048, so
    // EncodeData sets every byte.
    std::array<unsigned char, kDataRecordSize> bytes;
    EncodeData(r, bytes);
    return file.Write(n, bytes);
}

}  // namespace common

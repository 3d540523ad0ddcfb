// The object database: an index file and a data file per web server.
//
// IndexRecord, 260 bytes:
//   offset   0  path     text, capacity 255 (length byte + 255 bytes)
//   offset 256  DatPos   int32, position of the object's DataRecord
// DataRecord, 1048 bytes:
//   offset    0  server    text, capacity 255
//   offset  256  path      text, capacity 255
//   offset  512  PathDir   text, capacity 255 (path up to its last separator)
//   offset  768  PathName  text, capacity 255 (path after it)
//   offset 1024  year, month, day, hour, minute, second: int32 each
// Integers are little-endian; bytes behind a text's length are zeros when
// written and ignored when read. Position 0 of each file is its header:
// index path "" DatPos 0; data server "init", all else empty or 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/recordfile.h"

namespace common {

constexpr int kIndexRecordSize = 260;
constexpr int kDataRecordSize = 1048;
// The capacity of every text field of both layouts.
constexpr size_t kRecordTextCapacity = 255;

struct IndexRecord {
    std::string path;
    int32_t DatPos = 0;
};

struct DataRecord {
    std::string server;
    std::string path;
    std::string PathDir;
    std::string PathName;
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

void EncodeIndex(const IndexRecord& r, std::span<unsigned char, kIndexRecordSize> out);
IndexRecord DecodeIndex(std::span<const unsigned char, kIndexRecordSize> in);
void EncodeData(const DataRecord& r, std::span<unsigned char, kDataRecordSize> out);
DataRecord DecodeData(std::span<const unsigned char, kDataRecordSize> in);

IndexRecord IndexHeader();
DataRecord DataHeader();

// "<dir>/<server>.dat" and ".ndx", resolved without regard to letter case.
std::string DataFileName(const std::string& dir, const std::string& server);
std::string IndexFileName(const std::string& dir, const std::string& server);

// Helpers for record files of these layouts: one whole record at position
// `n`; 0, or the record file's error number (`r` untouched by a failed
// read).
[[nodiscard]] int ReadIndex(const platform::RecordFile& file, int64_t n, IndexRecord& r);
[[nodiscard]] int WriteIndex(platform::RecordFile& file, int64_t n, const IndexRecord& r);
[[nodiscard]] int ReadData(const platform::RecordFile& file, int64_t n, DataRecord& r);
[[nodiscard]] int WriteData(platform::RecordFile& file, int64_t n, const DataRecord& r);

}  // namespace common

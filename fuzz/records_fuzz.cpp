// The record layouts of both programs on arbitrary bytes: the index, data
// and site records decode without reading past their fields, texts come
// out cut to their capacity, the exclusion count stays within 0..20, and
// encoding a decoded record gives a record that decodes to the same values.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "common/records.h"
#include "common/siteconfig.h"
#include "fuzz/quiet.h"

namespace {

// Gives a decoder a full record whatever the input's length: a shorter input leaves the tail zero,
// and of a longer one only the first N bytes count.
template <size_t N>
std::array<unsigned char, N> Record(const uint8_t* data, size_t size) {
    std::array<unsigned char, N> r{};
    std::memcpy(r.data(), data, std::min(size, N));
    return r;
}

// Aborts instead of using assert, so the check also holds in builds with NDEBUG, and the fuzzer
// sees a crash and keeps the input.
void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        // Each of the three blocks starts again at the first input byte, so one input exercises
        // all three layouts independently.
        auto in = Record<common::kIndexRecordSize>(data, size);
        common::IndexRecord r = common::DecodeIndex(in);
        Check(r.path.size() <= 255);
        std::array<unsigned char, common::kIndexRecordSize> out{};
        common::EncodeIndex(r, out);
        common::IndexRecord again = common::DecodeIndex(out);
        // Compares decoded values, not the bytes of `in` and `out`, so input bytes that decoding
        // ignores cannot fail the round trip.
        Check(again.path == r.path && again.DatPos == r.DatPos);
    }
    {
        auto in = Record<common::kDataRecordSize>(data, size);
        common::DataRecord r = common::DecodeData(in);
        Check(r.server.size() <= 255 && r.path.size() <= 255 && r.PathDir.size() <= 255 &&
              r.PathName.size() <= 255);
        // Starts zeroed, so the second decode sees only what the encoder wrote and nothing left
        // over from the input.
        std::array<unsigned char, common::kDataRecordSize> out{};
        common::EncodeData(r, out);
        common::DataRecord again = common::DecodeData(out);
        Check(again.server == r.server && again.path == r.path && again.PathDir == r.PathDir &&
              again.PathName == r.PathName && again.year == r.year && again.second == r.second);
    }
    {
        auto in = Record<common::kSiteRecordSize>(data, size);
        common::SiteConfig s = common::DecodeSite(in);
        Check(s.nickname.size() <= 20 && s.server.size() <= 50 && s.RemPath.size() <= 100 &&
              s.LocalPath.size() <= 100);
        for (const auto& e : s.DoNotGet) Check(e.size() <= 100);
        // The count comes from a record of arbitrary bytes, so it has to land in the range
        // whatever the record holds.
        int n = common::ExclusionCount(s);
        Check(n >= 0 && n <= common::kMaxExclusions);
        std::array<unsigned char, common::kSiteRecordSize> out{};
        common::EncodeSite(s, out);
        common::SiteConfig again = common::DecodeSite(out);
        // DoNotGet is compared as a whole, so entries beyond the count must survive the round trip
        // too.
        Check(again.nickname == s.nickname && again.server == s.server &&
              again.RemPath == s.RemPath && again.LocalPath == s.LocalPath &&
              again.RecDepth == s.RecDepth && again.MaxNrLinks == s.MaxNrLinks &&
              again.MaxNrPics == s.MaxNrPics && again.UseDBaseHTML == s.UseDBaseHTML &&
              again.UseDBasePics == s.UseDBasePics && again.DoNotGet == s.DoNotGet);
    }
    return 0;
}

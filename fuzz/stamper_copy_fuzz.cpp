// The stamper's copy loop on arbitrary bytes: the input cut into pieces at
// any place stamps exactly as the whole input does, and with an empty
// insert text the copy is the input itself up to the end-of-file mark.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/quiet.h"
#include "stamper/stamp.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    stamper::AlreadyProcessed(in);
    const std::string insert = "http://example.invalid";

    std::string whole;
    stamper::StampState state;
    stamper::StampPiece(in, insert, state, whole);

    // The same input in pieces whose lengths come from the input itself.
    std::string pieces;
    stamper::StampState s2;
    size_t at = 0, step = size ? (data[0] % 7) + 1 : 1;
    while (at < size) {
        size_t len = std::min(step, size - at);
        stamper::StampPiece(in.substr(at, len), insert, s2, pieces);
        at += len;
        step = (step * 5 + 3) % 11 + 1;
    }
    if (pieces != whole) std::abort();

    std::string plain;
    stamper::StampState s3;
    stamper::StampPiece(in, "", s3, plain);
    size_t end = in.find(static_cast<char>(stamper::kEndOfFileMark));
    if (plain != in.substr(0, end)) std::abort();
    return 0;
}

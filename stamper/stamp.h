// The stamping filter: a copy of an HTML file with a text put in front of
// every absolute reference that follows "=" (or "=" and a double quote),
// headed by a marker line so that a stamped copy is never stamped again.
//
// Files are byte streams: every byte is copied as it is, line ends and
// bytes above 127 included. The input ends at its physical end or at the
// end-of-file mark (byte 26), which is not copied.
#pragma once

#include <string>
#include <string_view>

namespace stamper {

constexpr char kBanner[] = "Stamper v1.1";
constexpr char kUsage[] = "Usage: stamper <htmlfile> <insertstr>";
constexpr char kMarkerLine[] = "<!---File changed by Stamper--->";
constexpr char kTestText[] = "Stamper";
constexpr char kOutputName[] = "stamper.tmp";
constexpr size_t kMaxText = 255;
constexpr char kEndOfFileMark = 26;

// Exit codes. 0 only when "stamper.tmp" was written, so that a caller may
// move it over the input on success: an older "stamper.tmp" left from
// another page is never taken for this one's.
constexpr int kExitWritten = 0;
constexpr int kExitNotWritten = 1;  // input missing or already stamped
constexpr int kExitUsage = 2;

// True when the first line of a file (given by the file's first bytes)
// holds the test text within its first 255 characters. The line ends at a
// carriage return, a line feed or the end-of-file mark.
bool AlreadyProcessed(std::string_view head);

// Where the copy stands between two pieces of input: the reference check
// looks at most two bytes behind an "=", which may lie in the next piece.
struct StampState {
    enum class Step { Copy, AfterEquals, AfterQuote };
    Step step = Step::Copy;
    bool ended = false;  // the end-of-file mark was met; nothing follows
};

// Appends the stamped form of `in` to `out`, carrying `state` on to the
// next piece. `insert` is the text put in front of the "/".
void StampPiece(std::string_view in, std::string_view insert, StampState& state, std::string& out);

// The whole tool: messages on standard output, the result in
// "stamper.tmp" of the current directory. Returns one of the exit codes
// above; a failing file access ends the program through the run-time error
// report.
int Run(int argc, char** argv);

}  // namespace stamper

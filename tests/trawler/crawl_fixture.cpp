// Robot folders and web sites for the end-to-end crawls.
#include "tests/trawler/crawl_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <regex>

namespace crawltest {

namespace fs = std::filesystem;

// The name is embedded in the bytes, which is what sets two pictures apart. The tail steps by 7,
// which shares no factor with 256, so its 300 bytes run through every byte value; "p1" gives 314
// bytes in all.
std::string PictureBytes(const std::string& name) {
    std::string bytes = "GIF89a";
    // The explicit length keeps the leading NUL; built from the bare literal, the string would end
    // there and be empty.
    bytes += std::string("\0\x01\xff\r\n\x1a", 6);
    bytes += name;
    for (int i = 0; i < 300; ++i) bytes += static_cast<char>((i * 7 + name.size()) & 0xff);
    return bytes;
}

// The keys must begin with "/", since they are joined to the folder as they stand. Changes made
// through Site() reach the program only if Prepare runs after them.
CrawlFolder::CrawlFolder(const Files& files) : files_(files) {
    for (const auto& [path, bytes] : files_) testsupport::WriteFile(web_.Path() + path, bytes);
    // Declared after web_, the server is destroyed before the folder it serves.
    server_ = std::make_unique<testsupport::HttpServer>(web_.Path());
    site_.nickname = kNick;
    site_.server = server_->HostPort();
    site_.RemPath = "/index.html";
    site_.LocalPath = "mirror";
    site_.RecDepth = 0;
    site_.MaxNrLinks = 100;
    site_.MaxNrPics = 100;
    site_.UseDBaseHTML = true;
    site_.UseDBasePics = true;
    common::SetExclusionCount(site_, 0);
    fs::create_symlink(testsupport::ProgramPath("pullpage"), robot_ / "pullpage");
}

namespace {

// N has to be the array size the encoder takes. The array starts zeroed, so bytes an encoder
// leaves alone are the same in every run.
template <size_t N, typename R, typename Encode>
std::string Bytes(const R& record, Encode encode) {
    std::array<unsigned char, N> b{};
    encode(record, b);
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

template <size_t N, typename R, typename Decode>
std::vector<R> Records(const std::string& bytes, Decode decode) {
    std::vector<R> out;
    // A cut-off last record is dropped silently: with N = 100, 250 bytes yield two records.
    for (size_t at = 0; at + N <= bytes.size(); at += N) {
        std::array<unsigned char, N> b;
        std::copy_n(reinterpret_cast<const unsigned char*>(bytes.data() + at), N, b.begin());
        out.push_back(decode(b));
    }
    return out;
}

}  // namespace

// Has to run before RunUnattended or Start. Calling it again between runs renews the settings and
// the site file but keeps what earlier runs recorded.
void CrawlFolder::Prepare(const std::string& extraSettings) {
    // Extra settings are appended unchanged, so each line must bring its own CR LF.
    testsupport::WriteFile(robot_ / "Trawler.cfg", "PATH .\r\n" + extraSettings);
    testsupport::WriteFile(robot_ / common::kSiteFileName,
                           Bytes<common::kSiteRecordSize>(site_, common::EncodeSite));
    const std::string dat = robot_ / (site_.server + ".dat");
    const std::string ndx = robot_ / (site_.server + ".ndx");
    // Only the .dat file is tested, and it decides for both. A new pair holds one header record
    // each, so DataRecords and IndexRecords return the header at index 0 and a run that recorded
    // nothing leaves size 1.
    if (!testsupport::Exists(dat)) {
        testsupport::WriteFile(
            dat, Bytes<common::kDataRecordSize>(common::DataHeader(), common::EncodeData));
        testsupport::WriteFile(
            ndx, Bytes<common::kIndexRecordSize>(common::IndexHeader(), common::EncodeIndex));
    }
}

testsupport::RunResult CrawlFolder::RunUnattended(const std::string& keys) {
    testsupport::RunOptions options;
    options.cwd = robot_.Path();
    options.input = keys;
    options.timeoutMs = 280000;
    return testsupport::RunProgram(testsupport::ProgramPath("trawler"), {kNick, "-u"}, options);
}

std::unique_ptr<testsupport::PtySession> CrawlFolder::Start(const std::vector<std::string>& args) {
    testsupport::PtyOptions options;
    options.cwd = robot_.Path();
    return std::make_unique<testsupport::PtySession>(testsupport::ProgramPath("trawler"), args,
                                                     options);
}

void CrawlFolder::Serve(const std::string& path, const std::string& bytes) {
    files_[path] = bytes;
    testsupport::WriteFile(web_.Path() + path, bytes);
}

std::vector<std::string> CrawlFolder::MirrorFiles() const {
    std::vector<std::string> out;
    // Before anything is mirrored the folder may be absent, and the iterator would throw on it.
    if (!fs::exists(Mirror())) return out;
    for (const auto& entry : fs::recursive_directory_iterator(Mirror())) {
        if (entry.is_regular_file())
            out.push_back(fs::relative(entry.path(), Mirror()).generic_string());
    }
    // Directory iteration has no set order; sorting lets tests compare with a literal list.
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> CrawlFolder::RobotEntries() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(robot_.Path())) {
        out.push_back(entry.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<common::DataRecord> CrawlFolder::DataRecords() const {
    return Records<common::kDataRecordSize, common::DataRecord>(
        testsupport::ReadFile(robot_ / (site_.server + ".dat")),
        [](auto& b) { return common::DecodeData(b); });
}

std::vector<common::IndexRecord> CrawlFolder::IndexRecords() const {
    return Records<common::kIndexRecordSize, common::IndexRecord>(
        testsupport::ReadFile(robot_ / (site_.server + ".ndx")),
        [](auto& b) { return common::DecodeIndex(b); });
}

std::vector<std::string> CrawlFolder::CrawlLogMessages() const {
    std::vector<std::string> lines = LogMessages();
    std::erase_if(lines, [](const std::string& line) {
        return line.starts_with("Thread: writing NDX back");
    });
    return lines;
}

// Returns the text after the stamp. A malformed or unterminated line fails the running test
// without stopping it and is left out of the result.
std::vector<std::string> CrawlFolder::LogMessages() const {
    static const std::regex stamp(R"(^\d\d\.\d\d \d\d:\d\d:\d\d Trawler (.*)$)");
    std::vector<std::string> out;
    const std::string log = testsupport::ReadFile(robot_ / "Trawler1.log");
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find("\r\n", start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "log line without CR LF";
            break;
        }
        std::string line = log.substr(start, end - start);
        // The match points into line, so line must outlive it.
        std::smatch m;
        if (std::regex_match(line, m, stamp)) {
            out.push_back(m[1]);
        } else {
            ADD_FAILURE() << "not a log line: " << line;
        }
        start = end + 2;
    }
    return out;
}

// One forward pass that never steps back. An empty want succeeds, and missing, which may be null,
// is written only on failure.
bool InOrder(const std::vector<std::string>& have, const std::vector<std::string>& want,
             std::string* missing) {
    size_t at = 0;
    for (const std::string& w : want) {
        while (at < have.size() && have[at] != w) ++at;
        if (at == have.size()) {
            if (missing) *missing = w;
            return false;
        }
        // Moving past the match means a line counts once: {a, b, a} satisfies {a, a} but not {b,
        // b}.
        ++at;
    }
    return true;
}

}  // namespace crawltest

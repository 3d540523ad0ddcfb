// Crawls driven in the test's own code with a stand-in fetcher.
#include "tests/trawler/inprocess_crawl.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/lifecycle.h"
#include "pullpage/transfer.h"
#include "tests/support/fixtures.h"
#include "trawler/crawl.h"
#include "trawler/dbaccess.h"
#include "trawler/fetcher.h"
#include "trawler/log.h"
#include "trawler/ndxcache.h"
#include "trawler/run.h"
#include "trawler/state.h"
#include "trawler/writefail.h"

namespace inproc {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

constexpr char kMirror[] = "mirror";
constexpr char kScreenFile[] = "screen";
constexpr char kLogFile[] = "Trawler1.log";

// N cannot be deduced from the arguments, so callers name the record size and leave the other
// types to the compiler. The explicit length keeps zero bytes in the result.
template <size_t N, typename R, typename Encode>
std::string Bytes(const R& record, Encode encode) {
    std::array<unsigned char, N> b{};
    encode(record, b);
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

// The pair as curator creates it, with `recorded` as the robot records
// an object (its fixed date, its server).
void WritePair(const std::string& folder, const std::vector<std::string>& recorded) {
    std::string dat = Bytes<common::kDataRecordSize>(common::DataHeader(), common::EncodeData);
    std::string ndx = Bytes<common::kIndexRecordSize>(common::IndexHeader(), common::EncodeIndex);
    // Position 0 is the header in both files. The counter is raised before use, so the first path
    // gets 1, and since both strings grow in the same pass, each entry points to its own record.
    int32_t at = 0;
    for (const std::string& path : recorded) {
        common::DataRecord d;
        d.server = kServer;
        d.path = path;
        // The path is split after its last slash: /a/b.gif gives /a/ and b.gif. Without a slash,
        // rfind gives npos and adding 1 wraps to 0, so the directory is empty and the name is the
        // whole path.
        d.PathDir = path.substr(0, path.rfind('/') + 1);
        d.PathName = path.substr(path.rfind('/') + 1);
        d.year = 1996;
        dat += Bytes<common::kDataRecordSize>(d, common::EncodeData);
        ndx +=
            Bytes<common::kIndexRecordSize>(common::IndexRecord{path, ++at}, common::EncodeIndex);
    }
    WriteFile(common::DataFileName(folder, kServer), dat);
    WriteFile(common::IndexFileName(folder, kServer), ndx);
}

// The stand-in fetcher: answers from the table, notes every call.
class FakeFetcher {
  public:
    // The thread that makes the fetcher is taken for the crawl's own, and calls from other threads
    // are noted as ahead. It must therefore be made on the thread that runs the crawl. The setup
    // is held by reference and has to outlive it.
    explicit FakeFetcher(const CrawlSetup& setup)
        : setup_(setup), main_(std::this_thread::get_id()) {}

    // May run on several threads at once. The checks go from full disk to status to body, and only
    // a 2xx answer leaves a file behind.
    trawler::FetcherOutcome Fetch(trawler::FailedWrites& failed, const std::string& url,
                                  const std::string& outputFile) {
        const std::string path = PathOf(url);
        {
            // The lock covers just the list and is let go before the sleep, so that fetches can
            // overlap. The site table needs no lock because it is only read.
            std::lock_guard lock(mutex_);
            requests_.push_back(Request{path, std::this_thread::get_id() != main_});
        }
        if (setup_.uneven)
            std::this_thread::sleep_for(
                std::chrono::milliseconds(std::hash<std::string>{}(path) % 5));
        trawler::FetcherOutcome outcome;
        outcome.finalUrl = url;
        // The full disk comes before the table, so it also strikes a path the table lacks. The
        // outcome then carries no status from the table.
        if (setup_.fullDisk.count(path) != 0) {
            failed.Note(ENOSPC, outputFile);
            outcome.exitCode = pullpage::kExitDiskFull;
            return outcome;
        }
        const auto answer = setup_.site.find(path);
        outcome.httpStatus = answer == setup_.site.end() ? 404 : answer->second.status;
        if (outcome.httpStatus == 404 || outcome.httpStatus == 410) {
            outcome.exitCode = pullpage::kExitNotFound;
            return outcome;
        }
        // A path the table lacks was given 404 and has returned above, so from here on the
        // iterator points to an entry and may be read. Integer division leaves the class of the
        // status: 503 gives 5, 204 gives 2.
        if (outcome.httpStatus / 100 != 2) {
            outcome.exitCode = pullpage::kExitHttpError;
            return outcome;
        }
        outcome.contentType = answer->second.contentType;
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the outcome is returned.
        std::ofstream(outputFile, std::ios::binary) << answer->second.bytes;
        return outcome;
    }

    // Returns a copy made under the lock, so the caller can read it without holding anything.
    std::vector<Request> Requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    static std::string PathOf(const std::string& url) {
        const size_t scheme = url.find("://");
        const size_t path = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
        return path == std::string::npos ? "/" : url.substr(path);
    }

    const CrawlSetup& setup_;
    const std::thread::id main_;
    std::mutex mutex_;
    std::vector<Request> requests_;
};

trawler::RunConfig ConfigFor(const CrawlSetup& setup, const std::string& folder) {
    trawler::RunConfig config;
    config.PATH = folder;
    config.startDir = folder;
    config.dataFileName = common::DataFileName(folder, kServer);
    config.indexFileName = common::IndexFileName(folder, kServer);
    config.unattended = true;
    config.answMaxLinks = setup.answMaxLinks;
    config.answMaxPics = setup.answMaxPics;
    // Nothing of the configured fetcher's call is shown.
    config.builtinFetcher = true;
    config.connections = setup.connections;
    config.server = kServer;
    config.RemPath = "/index.html";
    config.LocalPathAsConfigured = kMirror;
    config.LocalPath = folder + "/" + kMirror;
    config.RecDepth = setup.RecDepth;
    config.MaxNrLinks = setup.MaxNrLinks;
    config.MaxNrPics = setup.MaxNrPics;
    config.UseDBaseHTML = setup.UseDBaseHTML;
    config.UseDBasePics = setup.UseDBasePics;
    return config;
}

// The console and the keyboard are the process's: while a crawl runs,
// standard input reads nothing and standard output goes to the folder's
// screen file; both are put back when it ends.
class Redirected {
  public:
    // The flush comes first, so output buffered before the crawl still goes to the old standard
    // output and not to the screen file.
    explicit Redirected(const std::string& screenFile) {
        std::fflush(stdout);
        savedIn_ = ::dup(STDIN_FILENO);
        savedOut_ = ::dup(STDOUT_FILENO);
        const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        const int out = ::open(screenFile.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ok_ = savedIn_ >= 0 && savedOut_ >= 0 && in >= 0 && out >= 0 &&
              ::dup2(in, STDIN_FILENO) >= 0 && ::dup2(out, STDOUT_FILENO) >= 0;
        // Descriptors 0 and 1 now refer to these files themselves, so the opened ones are no
        // longer needed.
        if (in >= 0) ::close(in);
        if (out >= 0) ::close(out);
    }
    // What the crawl left in the buffer must be flushed while standard output is still the screen
    // file; after the restore it would appear in the test's own output.
    ~Redirected() {
        std::fflush(stdout);
        Restore(savedIn_, STDIN_FILENO);
        Restore(savedOut_, STDOUT_FILENO);
    }
    // A copy would put back and close the same saved descriptors a second time.
    Redirected(const Redirected&) = delete;
    Redirected& operator=(const Redirected&) = delete;
    bool Ok() const { return ok_; }

  private:
    static void Restore(int saved, int fd) {
        // A descriptor that could not be saved is still -1, so the destructor also works after a
        // constructor that failed halfway.
        if (saved < 0) return;
        ::dup2(saved, fd);
        ::close(saved);
    }

    int savedIn_ = -1;
    int savedOut_ = -1;
    bool ok_ = false;
};

// The run set up as the robot's start-up leaves it, crawled, ended as the
// robot's main ends it; a fresh Run per crawl, so nothing of an earlier
// crawl is seen. False when it could not be set up.
bool CrawlHere(const CrawlSetup& setup, const std::string& folder, Crawled& crawled,
               FakeFetcher& fake) {
    // Made before the Run and so destroyed after it: anything written while the Run is taken down
    // still goes to the screen file. Every early return puts the descriptors back too.
    Redirected redirected(folder + "/" + kScreenFile);
    if (!redirected.Ok()) return false;
    platform::TakeEndsAsResults();
    con::Init();
    kbd::Init();

    trawler::Run run(ConfigFor(setup, folder));
    // The lambda holds the Run and the fake by reference. It passes on the Run's own failed
    // writes, so a full disk noted by the fake is seen by this crawl. The callback and the
    // conditions are not used.
    trawler::UseFetcher(run, [&fake, &run](const std::string& url, const std::string& outputFile,
                                           const std::function<void(std::string_view)>&,
                                           const pullpage::Conditions&) {
        return fake.Fetch(run.failedWrites, url, outputFile);
    });
    const trawler::RunConfig& config = run.config;
    platform::RuntimeFailure failure;
    if (!run.database->OpenDataFile(config.dataFileName, failure)) return false;
    // Here true means failure, unlike the calls before and after it.
    if (run.database->index.OpenIndexFile(config.indexFileName)) return false;
    run.log.Open(folder + "/" + kLogFile);
    if (!run.database->index.LoadIndex()) return false;

    crawled.stop = trawler::CrawlSite(run, trawler::PendingKey::None);
    // An empty stop, a walk that ended without a code of its own, is handed on as 0. The unchanged
    // stop stays in the result, so tests can tell the two apart.
    crawled.exitCode = trawler::EndRun(run, crawled.stop.value_or(0));
    // Must come before the return, which turns standard output back.
    con::Flush();
    return true;
}

// Empty lines are kept and a last line without an end still counts: "a\r\n\r\nb" gives "a", "" and
// "b".
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// A line such as "01.02 03:04:05 Trawler found ref: /a.gif" is cut to "found ref: /a.gif", so logs
// of different crawls can be compared. Any other line, even an empty one, fails the test but does
// not stop the reading.
std::vector<std::string> LogMessages(const std::string& text) {
    static const std::regex stamp(R"(^\d\d\.\d\d \d\d:\d\d:\d\d Trawler (.*)$)");
    std::vector<std::string> out;
    for (const std::string& line : Lines(text)) {
        std::smatch m;
        if (std::regex_match(line, m, stamp)) {
            out.push_back(m[1]);
        } else {
            ADD_FAILURE() << "not a log line: " << line;
        }
    }
    return out;
}

}  // namespace

Answer Picture(const std::string& name) {
    // The length of 11 is given because the text holds a zero byte, at which a plain conversion
    // would stop. The zero, the high byte and the line end would show a mirror that treats
    // pictures as text.
    std::string bytes = std::string("GIF89a\0\x01\xff\r\n", 11) + name;
    // For a name of one letter the bytes run 1, 8, 15 and so on, wrapping at 256. Names of equal
    // length share this tail and differ by the name before it.
    for (int i = 0; i < 64; ++i) bytes += static_cast<char>((i * 7 + name.size()) & 0xff);
    return Answer{bytes, "image/gif"};
}

// The results are read only after CrawlHere has returned, when the Run is gone and standard output
// is back. Everything is copied into the result, because the folder goes at the end of this
// function.
Crawled Crawl(const CrawlSetup& setup) {
    testsupport::TempDir folder;
    WritePair(folder.Path(), setup.recorded);
    Crawled run;
    FakeFetcher fake(setup);
    // CrawlHere fails only before the walk starts, so the result returned here still has its exit
    // code of -1 and no requests.
    if (!CrawlHere(setup, folder.Path(), run, fake)) {
        ADD_FAILURE() << "the crawl could not be set up; it showed:\n"
                      << ReadFile(folder / kScreenFile);
        return run;
    }
    run.requests = fake.Requests();
    const std::string mirror = folder / kMirror;
    // A crawl that stored nothing may leave no mirror folder, and iterating over a missing one
    // would throw.
    if (fs::exists(mirror))
        for (const auto& entry : fs::recursive_directory_iterator(mirror))
            if (entry.is_regular_file())
                run.mirror[fs::relative(entry.path(), mirror).generic_string()] =
                    ReadFile(entry.path().string());
    run.dat = ReadFile(common::DataFileName(folder.Path(), kServer));
    run.ndx = ReadFile(common::IndexFileName(folder.Path(), kServer));
    run.log = LogMessages(ReadFile(folder / kLogFile));
    run.screen = Lines(ReadFile(folder / kScreenFile));
    return run;
}

std::vector<std::string> Crawled::Asked() const {
    std::vector<std::string> paths;
    for (const Request& r : requests) paths.push_back(r.path);
    return paths;
}

std::vector<std::string> Crawled::IndexPaths() const {
    std::vector<std::string> paths;
    // Starts one record in, past the header, and takes whole records only, so a partial tail is
    // left out and an empty file gives no paths.
    for (size_t at = common::kIndexRecordSize; at + common::kIndexRecordSize <= ndx.size();
         at += common::kIndexRecordSize) {
        std::array<unsigned char, common::kIndexRecordSize> b;
        std::copy_n(reinterpret_cast<const unsigned char*>(ndx.data() + at), b.size(), b.begin());
        paths.push_back(common::DecodeIndex(b).path);
    }
    return paths;
}

std::set<std::string> Crawled::MirrorFiles() const {
    std::set<std::string> files;
    for (const auto& [file, bytes] : mirror) files.insert(file);
    return files;
}

// The whole message must be equal, without its time stamp, which was cut off when the log was
// read.
bool Crawled::Logged(const std::string& line) const {
    return std::find(log.begin(), log.end(), line) != log.end();
}

bool Crawled::Shown(const std::string& line) const {
    return std::find(screen.begin(), screen.end(), line) != screen.end();
}

}  // namespace inproc

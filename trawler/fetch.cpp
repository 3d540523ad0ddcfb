// Fetching, taking over and placing objects.
#include "trawler/fetch.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include "common/routines.h"
#include "common/text.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/launch.h"
#include "trawler/builtin.h"
#include "trawler/dbaccess.h"
#include "trawler/log.h"
#include "trawler/lookahead.h"
#include "trawler/ndxcache.h"
#include "trawler/panels.h"
#include "trawler/run.h"
#include "trawler/state.h"
#include "trawler/writefail.h"

namespace trawler {
namespace {

constexpr int kFixedYear = 1996;
constexpr char kFetcherName[] = "pullpage";

std::string JoinArgs(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& arg : args) {
        if (!text.empty()) text += ' ';
        text += arg;
    }
    return text;
}

common::DataRecord ObjectData(const std::string& server, const std::string& path) {
    common::DataRecord d;
    d.server = server;
    d.path = path;
    common::SplitPath(path, d.PathDir, d.PathName);
    d.year = kFixedYear;
    return d;
}

FetchResult NotFetched(const std::string& server, const std::string& path, FetchStatus status) {
    FetchResult result;
    result.data = ObjectData(server, path);
    result.status = status;
    return result;
}

// A fetch whose object the database is to receive.
FetchResult Recorded(FetchResult result) {
    result.record = true;
    return result;
}

// Makes the folders of `place` below LocalPath and moves the fetched file
// into it. 0 when the object stands in its place (or a local copy of it
// stood there already and stays), otherwise the errno that kept it out.
int PlaceFile(const std::string& localPath, const std::string& fetched, const LocalPlace& place) {
    std::string dir = localPath;
    const std::string& rel = place.relDir;
    for (size_t start = 0; start < rel.size();) {
        size_t end = rel.find('/', start);
        if (end == std::string::npos) end = rel.size();
        if (end > start) {
            dir += "/" + rel.substr(start, end - start);
            if (::mkdir(dir.c_str(), 0777) != 0) {
                const int err = errno;
                struct stat st;
                if (err != EEXIST) return err;
                if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ENOTDIR;
            }
        }
        start = end + 1;
    }
    struct stat st;
    if (place.name.empty() || ::lstat(place.file.c_str(), &st) == 0) {
        if (!place.name.empty() && S_ISDIR(st.st_mode)) return EISDIR;
        platform::DeleteFile(fetched);
        return 0;
    }
    if (::renameat2(AT_FDCWD, fetched.c_str(), AT_FDCWD, place.file.c_str(), RENAME_NOREPLACE) != 0)
        return errno;
    return 0;
}

// Places one fetched object and records it; an object that cannot stand
// in its place is dropped with a line saying where and why.
void PlaceObject(const std::string& localPath, const FetchResult& object, ObjectKind kind) {
    const std::string& path = object.data.path;
    if (path.empty()) return;
    const LocalPlace place = LocalPlaceOf(localPath, path, kind);
    const int err = PlaceFile(localPath, object.file, place);
    if (IsWriteErrno(err)) {
        // The mirror's disk, not this object: the run ends, and what waits
        // for its place goes with it.
        NoteWriteFailure(err, place.file);
        EndRunIfWriteFailed();
    }
    if (err != 0) {
        platform::DeleteFile(object.file);
        SelectLogPanelBottom();
        ShowAndLog("could not place " + path + " at " + place.file + " (" +
                   std::generic_category().message(err) + ")");
        ++Counters().ObjectsFailed;
        return;
    }
    if (!object.record || path == " ") return;
    common::IndexRecord entry;
    MarkPlaced(AddObject(object.data, entry));
}

bool IsPictureTempName(const std::string& name) {
    constexpr std::string_view kHead = "#pic", kTail = ".tmp";
    if (name.size() <= kHead.size() + kTail.size() || !name.starts_with(kHead) ||
        !name.ends_with(kTail))
        return false;
    const std::string digits = name.substr(kHead.size(), name.size() - kHead.size() - kTail.size());
    return digits.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

// The end of the keyboard input is no key: nothing waits here, so
// nothing has to end.
bool KeyWaiting() { return kbd::KeyPressed() && !kbd::InputEnded(); }

namespace {
// Temporary names no mirror file can have: a "#" never survives in a
// reference path.
constexpr char kDocumentTempName[] = "#doc.tmp";
constexpr char kRobotsTempName[] = "#robots.tmp";
}  // namespace

std::string DocumentTempFile(const std::string& localPath) {
    return localPath + "/" + kDocumentTempName;
}

std::string PictureTempFile(const std::string& localPath, int i) {
    return localPath + "/#pic" + std::to_string(i) + ".tmp";
}

void DiscardUnplaced(const std::string& localPath) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(localPath, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name == kDocumentTempName || name == kRobotsTempName || IsPictureTempName(name) ||
            IsAheadTempName(name))
            platform::DeleteFile(it->path().string());
    }
}

namespace {

// The turns of the requests: each start takes its moment under the lock
// and waits for it outside, so a waiting fetch blocks no other. The last
// start is kept even without a pause, for a pause set after it.
struct RequestTurns {
    std::mutex mutex;
    int siteMs = 0;
    bool started = false;
    std::chrono::steady_clock::time_point last{};
};

RequestTurns& Turns() {
    static RequestTurns turns;
    return turns;
}

}  // namespace

void SetRequestPause(int siteMs) {
    std::lock_guard<std::mutex> lock(Turns().mutex);
    Turns().siteMs = siteMs;
}

void WaitForRequestTurn() { std::this_thread::sleep_until(TakeRequestTurn()); }

std::chrono::steady_clock::time_point TakeRequestTurn() {
    using Clock = std::chrono::steady_clock;
    Clock::time_point start;
    {
        RequestTurns& turns = Turns();
        std::lock_guard<std::mutex> lock(turns.mutex);
        const int pauseMs = std::max(Config().delayMs, turns.siteMs);
        start = Clock::now();
        if (turns.started) start = std::max(start, turns.last + std::chrono::milliseconds(pauseMs));
        turns.started = true;
        turns.last = start;
    }
    return start;
}

namespace {

FetcherOutcome RunFetcherOf(const std::string& url, const std::string& outputFile,
                            const std::function<void(std::string_view line)>& onLine) {
    if (Config().builtinFetcher) return FetcherOutcome{0, FetchInProcess(url, outputFile, onLine)};
    const std::string program = Config().PATH + "/" + kFetcherName;
    const platform::ExecResult outcome =
        platform::RunProgram(program, {"-o", outputFile, url}, onLine);
    return FetcherOutcome{outcome.error, outcome.exitCode};
}

}  // namespace

FetcherOutcome RunConfiguredFetcher(const std::string& url, const std::string& outputFile,
                                    const std::function<void(std::string_view line)>& onLine) {
    const FetcherOutcome outcome = RunFetcherOf(url, outputFile, onLine);
    // A fetcher that could not write its file found the disk the run
    // writes to: the run ends on it, whichever thread fetched.
    if (outcome.error == 0) NoteFetcherExit(outcome.exitCode, outputFile);
    return outcome;
}

namespace {

// The message area's lines before a fetcher's output: the call of the
// program (the built-in fetcher starts none: only its result line shows).
void ShowFetcherCall(const std::string& url, const std::string& outputFile) {
    if (Config().builtinFetcher) return;
    con::WriteLn("calling: " + Config().PATH + "/" + kFetcherName);
    con::WriteLn("with arguments: " + JoinArgs({"-o", outputFile, url}));
}

// What a fetcher run that wrote `written` brought, once its output is
// shown: the object in `outputFile` when the run ended well and the file
// stands there; otherwise a failure, its file removed.
FetchResult FetcherResult(const std::string& server, const std::string& path,
                          const std::string& outputFile, const FetcherOutcome& outcome,
                          const std::string& written) {
    // The key wait after a failed start needs the screen as well.
    common::ReportExecFailure(platform::ExecResult{outcome.error, outcome.exitCode});
    FetchResult result = NotFetched(server, path, FetchStatus::Fetched);
    result.file = outputFile;
    if (outcome.error == 0 && outcome.exitCode == 0 && platform::IsRegularFile(written) &&
        (written == outputFile || std::rename(written.c_str(), outputFile.c_str()) == 0))
        return result;
    result.status = FetchStatus::Failed;
    result.exitCode = outcome.error == 0 ? outcome.exitCode : -1;
    platform::DeleteFile(written);
    return result;
}

}  // namespace

FetchResult RunFetcher(const std::string& localPath, const std::string& server,
                       const std::string& path, const std::string& outputFile) {
    WaitForRequestTurn();
    ClearMessageArea();
    // A file left from an earlier fetch must never pass for this one.
    platform::DeleteFile(outputFile);
    const std::string url = "http://" + server + path;
    ShowFetcherCall(url, outputFile);
    const FetcherOutcome outcome =
        RunConfiguredFetcher(url, outputFile, [](std::string_view line) { con::WriteLn(line); });
    return FetcherResult(server, path, outputFile, outcome, outputFile);
}

namespace {

RobotsRules& RobotsOfTheSite() {
    static RobotsRules rules;
    return rules;
}

}  // namespace

void ReadSiteRobots(const std::string& server, const std::string& localPath) {
    if (!Config().robots) return;
    const std::string file = localPath + "/" + kRobotsTempName;
    const FetchResult got = RunFetcher(localPath, server, "/robots.txt", file);
    EndRunIfWriteFailed();
    if (got.status == FetchStatus::Fetched) {
        std::string text;
        if (std::FILE* f = std::fopen(file.c_str(), "rb")) {
            char piece[1 << 14];
            size_t n;
            while ((n = std::fread(piece, 1, sizeof piece, f)) > 0) text.append(piece, n);
            std::fclose(f);
        }
        RobotsOfTheSite() = ParseRobots(text);
    }
    platform::DeleteFile(file);
    SetRequestPause(RobotsOfTheSite().crawlDelayMs);
}

const RobotsRules* SiteRobots() { return Config().robots ? &RobotsOfTheSite() : nullptr; }

namespace {

// The object at the crawl's turn for it, into `outputFile`: taken over
// from the fetch that ran ahead for it, shown as the crawl's own fetch
// would have been, or fetched now.
FetchResult FetchAtTurn(const std::string& localPath, const std::string& server,
                        const std::string& path, const std::string& outputFile) {
    std::optional<AheadFetch> ahead = TakeAhead(path);
    if (!ahead) return RunFetcher(localPath, server, path, outputFile);
    // The fetch ran ahead: shown now as if it ran at this turn.
    ClearMessageArea();
    platform::DeleteFile(outputFile);
    ShowFetcherCall("http://" + server + path, outputFile);
    for (const std::string& line : ahead->lines) con::WriteLn(line);
    return FetcherResult(server, path, outputFile, ahead->outcome, ahead->file);
}

// No fetch starts after a failed write, and one that failed to write ends
// the run before its result is taken.
FetchResult Fetch(const std::string& localPath, const std::string& server, const std::string& path,
                  const std::string& outputFile) {
    EndRunIfWriteFailed();
    FetchResult result = FetchAtTurn(localPath, server, path, outputFile);
    EndRunIfWriteFailed();
    return result;
}

}  // namespace

bool WouldFetch(const std::string& server, const std::string& path, ObjectKind kind) {
    if (kind == ObjectKind::Document)
        return !Config().UseDBaseHTML ||
               (!path.empty() && !IsAlreadyHere(ObjectData(server, path)));
    return !path.empty() && (!Config().UseDBasePics || !IsAlreadyHere(ObjectData(server, path)));
}

FetchResult AlreadyHere(const std::string& server, const std::string& path) {
    return NotFetched(server, path, FetchStatus::AlreadyHere);
}

FetchResult FetchDocument(const std::string& server, const std::string& path,
                          const std::string& localPath, DocumentRole role) {
    if (role == DocumentRole::Start || !Config().UseDBaseHTML)
        return Fetch(localPath, server, path, DocumentTempFile(localPath));
    if (!IsAlreadyHere(ObjectData(server, path)) && !path.empty())
        return Recorded(Fetch(localPath, server, path, DocumentTempFile(localPath)));
    DropAhead(path);
    return NotFetched(server, path, FetchStatus::AlreadyHere);
}

FetchResult FetchPicture(const std::string& server, const std::string& path,
                         const std::string& localPath, int i) {
    if (path.empty()) return NotFetched(server, path, FetchStatus::NoPath);
    const std::string output = PictureTempFile(localPath, i);
    if (!Config().UseDBasePics) return Fetch(localPath, server, path, output);
    if (!IsAlreadyHere(ObjectData(server, path)))
        return Recorded(Fetch(localPath, server, path, output));
    DropAhead(path);
    return NotFetched(server, path, FetchStatus::AlreadyHere);
}

bool TakeFetched(const FetchResult& result, ObjectKind kind) {
    const std::string& path = result.data.path;
    switch (result.status) {
        case FetchStatus::NoPath:
            return false;
        case FetchStatus::AlreadyHere:
            if (kind == ObjectKind::Picture) SelectLogPanelBottom();
            ShowAndLog(std::string(kind == ObjectKind::Picture ? "GetPic" : "GetDoc") +
                       ": Object " + path + " is already here.");
            CountObjectSkipped();
            return false;
        case FetchStatus::Failed:
            SelectLogPanelBottom();
            ShowAndLog("could not get " + path + " (fetcher exit code " +
                       std::to_string(result.exitCode) + ")");
            ++Counters().ObjectsFailed;
            return false;
        case FetchStatus::Fetched:
            break;
    }
    CountObjectGot();
    SelectLogPanelBottom();
    return true;
}

void PlaceDoc(const std::string& localPath, const FetchResult& document) {
    if (document.status == FetchStatus::Fetched)
        PlaceObject(localPath, document, ObjectKind::Document);
}

void PlacePics(const std::string& localPath, const std::vector<FetchResult>& pictures) {
    for (const FetchResult& picture : pictures)
        if (picture.status == FetchStatus::Fetched)
            PlaceObject(localPath, picture, ObjectKind::Picture);
}

}  // namespace trawler

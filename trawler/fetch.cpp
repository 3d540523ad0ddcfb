// Fetching, taking over and placing objects.
#include "trawler/fetch.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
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
#include "pullpage/report.h"
#include "pullpage/transfer.h"
#include "pullpage/urlpath.h"
#include "trawler/builtin.h"
#include "trawler/dbaccess.h"
#include "trawler/log.h"
#include "trawler/lookahead.h"
#include "trawler/ndxcache.h"
#include "trawler/panels.h"
#include "trawler/run.h"
#include "trawler/state.h"
#include "trawler/update.h"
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
    SplitObjectPath(path, d.PathDir, d.PathName);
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

// Whether placing may put a new copy over the mirror's own.
enum class Replace { Never, Copy };

// Makes the folders of `place` below LocalPath and moves the fetched file
// into it. 0 when the object stands in its place (or a local copy of it
// stood there already and stays), otherwise the errno that kept it out.
// Replacing is one rename over the old copy, so the mirror never lacks a
// complete file.
int PlaceFile(const std::string& localPath, const std::string& fetched, const LocalPlace& place,
              Replace replace) {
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
        if (place.name.empty() || replace == Replace::Never || !S_ISREG(st.st_mode)) {
            platform::DeleteFile(fetched);
            return 0;
        }
        return std::rename(fetched.c_str(), place.file.c_str()) == 0 ? 0 : errno;
    }
    if (::renameat2(AT_FDCWD, fetched.c_str(), AT_FDCWD, place.file.c_str(), RENAME_NOREPLACE) != 0)
        return errno;
    return 0;
}

std::string Caller(ObjectKind kind) { return kind == ObjectKind::Picture ? "GetPic" : "GetDoc"; }

// With UPDATE on, once a fetched object stands in its place: the log
// names a replaced copy, and the validators remember the new one.
void KeepCurrent(const FetchResult& object, ObjectKind kind) {
    if (object.hadCopy) {
        SelectLogPanelBottom();
        ShowAndLog(Caller(kind) + ": Object " + object.data.path + " was updated.");
    }
    NoteValidator(object.data.path, Validator{object.lastModified, object.etag});
}

// Places one fetched object and records it; an object that cannot stand
// in its place is dropped with a line saying where and why.
void PlaceObject(const std::string& localPath, const FetchResult& object, ObjectKind kind) {
    const std::string& path = object.data.path;
    if (path.empty()) return;
    const LocalPlace place = LocalPlaceOf(localPath, path, kind);
    const int err =
        PlaceFile(localPath, object.file, place, object.replace ? Replace::Copy : Replace::Never);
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
    if (object.replace) KeepCurrent(object, kind);
    if (!object.record || path == " ") return;
    if (object.recordAt > 0) {
        RewriteRecordDate(object.recordAt, object.data);
        return;
    }
    // A record of this object with another date (an update run's, or
    // another tool's) takes this one's date in place: a second record
    // would never be found, as lookups find the first, and the object
    // would be fetched and appended again on every run.
    if (const int earlier = LookupPath(path);
        earlier > 0 && RewriteRecordDate(earlier, object.data))
        return;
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
constexpr std::string_view kReportTail = ".report";

// A fetcher's report on one of the temporary files above.
bool IsReportTempName(const std::string& name) {
    return name.starts_with("#") && name.ends_with(kReportTail);
}
}  // namespace

std::string DocumentTempFile(const std::string& localPath) {
    return localPath + "/" + kDocumentTempName;
}

std::string ReportTempFile(const std::string& outputFile) {
    return outputFile + std::string(kReportTail);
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
            IsAheadTempName(name) || IsReportTempName(name))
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

// The external fetcher's arguments for one fetch: the run's limits only
// when they are set, so that a run without them calls it as before.
std::vector<std::string> FetcherArgs(const std::string& url, const std::string& outputFile,
                                     const pullpage::Conditions& conditions) {
    std::vector<std::string> args = {"-o", outputFile, "--report", ReportTempFile(outputFile)};
    const RunConfig& config = Config();
    if (config.retries > 0) args.insert(args.end(), {"--retries", std::to_string(config.retries)});
    if (config.timeoutSeconds > 0)
        args.insert(args.end(), {"--idle-timeout", std::to_string(config.timeoutSeconds)});
    if (config.maxSize > 0) args.insert(args.end(), {"--max-size", std::to_string(config.maxSize)});
    if (!conditions.ifModifiedSince.empty())
        args.insert(args.end(), {"--if-modified-since", conditions.ifModifiedSince});
    if (!conditions.ifNoneMatch.empty())
        args.insert(args.end(), {"--if-none-match", conditions.ifNoneMatch});
    args.push_back(url);
    return args;
}

void TakeReport(const pullpage::TransferReport& report, FetcherOutcome& outcome) {
    outcome.httpStatus = report.status;
    outcome.contentType = report.contentType;
    outcome.finalUrl = report.finalUrl;
    outcome.retryAfter = report.retryAfter;
    outcome.lastModified = report.lastModified;
    outcome.etag = report.etag;
    outcome.retryLines = report.retries;
}

std::string ReadSmallFile(const std::string& name, size_t most) {
    std::string text;
    if (std::FILE* f = std::fopen(name.c_str(), "rb")) {
        text.resize(most);
        text.resize(std::fread(text.data(), 1, most, f));
        std::fclose(f);
    }
    return text;
}

FetcherOutcome RunFetcherOf(const std::string& url, const std::string& outputFile,
                            const std::function<void(std::string_view line)>& onLine,
                            const pullpage::Conditions& conditions) {
    FetcherOutcome outcome;
    if (Config().builtinFetcher) {
        const pullpage::TransferReport report = FetchInProcess(url, outputFile, onLine, conditions);
        outcome.exitCode = report.code;
        TakeReport(report, outcome);
        return outcome;
    }
    const std::string program = Config().PATH + "/" + kFetcherName;
    const std::string reportFile = ReportTempFile(outputFile);
    platform::DeleteFile(reportFile);  // one of an earlier fetch never passes for this one
    const platform::ExecResult ran =
        platform::RunProgram(program, FetcherArgs(url, outputFile, conditions), onLine);
    outcome.error = ran.error;
    outcome.exitCode = ran.exitCode;
    if (platform::IsRegularFile(reportFile)) {
        TakeReport(pullpage::ParseReport(ReadSmallFile(reportFile, 1 << 16)), outcome);
        platform::DeleteFile(reportFile);
    }
    return outcome;
}

}  // namespace

FetcherOutcome RunConfiguredFetcher(const std::string& url, const std::string& outputFile,
                                    const std::function<void(std::string_view line)>& onLine,
                                    const pullpage::Conditions& conditions) {
    const FetcherOutcome outcome = RunFetcherOf(url, outputFile, onLine, conditions);
    // A fetcher that could not write its file found the disk the run
    // writes to: the run ends on it, whichever thread fetched.
    if (outcome.error == 0) NoteFetcherExit(outcome.exitCode, outputFile);
    return outcome;
}

namespace {

// The message area's lines before a fetcher's output: the call of the
// program (the built-in fetcher starts none: only its result line shows).
void ShowFetcherCall(const std::string& url, const std::string& outputFile,
                     const pullpage::Conditions& conditions) {
    if (Config().builtinFetcher) return;
    con::WriteLn("calling: " + Config().PATH + "/" + kFetcherName);
    con::WriteLn("with arguments: " + JoinArgs(FetcherArgs(url, outputFile, conditions)));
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
    result.httpStatus = outcome.httpStatus;
    result.contentType = outcome.contentType;
    result.finalUrl = outcome.finalUrl;
    result.lastModified = outcome.lastModified;
    result.etag = outcome.etag;
    result.retryLines = outcome.retryLines;
    if (outcome.error == 0 && outcome.exitCode == 0 && platform::IsRegularFile(written) &&
        (written == outputFile || std::rename(written.c_str(), outputFile.c_str()) == 0))
        return result;
    result.status = outcome.error == 0 && outcome.exitCode == pullpage::kExitTooLarge
                        ? FetchStatus::TooLarge
                        : FetchStatus::Failed;
    result.exitCode = outcome.error == 0 ? outcome.exitCode : -1;
    platform::DeleteFile(written);
    return result;
}

}  // namespace

FetchResult RunFetcher(const std::string& localPath, const std::string& server,
                       const std::string& path, const std::string& outputFile,
                       const pullpage::Conditions& conditions) {
    WaitForRequestTurn();
    ClearMessageArea();
    // A file left from an earlier fetch must never pass for this one.
    platform::DeleteFile(outputFile);
    const std::string url = ObjectUrl(server, path);
    ShowFetcherCall(url, outputFile, conditions);
    const FetcherOutcome outcome = RunConfiguredFetcher(
        url, outputFile, [](std::string_view line) { con::WriteLn(line); }, conditions);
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
                        const std::string& path, const std::string& outputFile,
                        const pullpage::Conditions& conditions) {
    std::optional<AheadFetch> ahead = TakeAhead(path);
    if (!ahead) return RunFetcher(localPath, server, path, outputFile, conditions);
    // The fetch ran ahead: shown now as if it ran at this turn.
    ClearMessageArea();
    platform::DeleteFile(outputFile);
    ShowFetcherCall(ObjectUrl(server, path), outputFile, conditions);
    for (const std::string& line : ahead->lines) con::WriteLn(line);
    return FetcherResult(server, path, outputFile, ahead->outcome, ahead->file);
}

// No fetch starts after a failed write, and one that failed to write ends
// the run before its result is taken.
FetchResult Fetch(const std::string& localPath, const std::string& server, const std::string& path,
                  const std::string& outputFile, const pullpage::Conditions& conditions = {}) {
    EndRunIfWriteFailed();
    FetchResult result = FetchAtTurn(localPath, server, path, outputFile, conditions);
    EndRunIfWriteFailed();
    return result;
}

}  // namespace

namespace {
// Set once, by the start document's fetch, before anything runs ahead.
std::atomic<bool> gOverHttps{false};
}  // namespace

std::string ObjectUrl(const std::string& server, const std::string& path) {
    return (gOverHttps.load() ? "https://" : "http://") + server + path;
}

bool StartMovedToHttps(const std::string& startUrl, const std::string& finalUrl) {
    return pullpage::MovedToHttps(pullpage::EncodeUrlPath(startUrl), finalUrl);
}

std::string ScanBase(const FetchResult& document, const std::string& path) {
    if (document.finalUrl.empty()) return path;
    const std::string finalPath = pullpage::PathOfUrl(document.finalUrl);
    const std::string asked = pullpage::PathOfUrl(pullpage::EncodeUrlPath("http://x" + path));
    return finalPath.empty() || finalPath == asked ? path : finalPath;
}

bool AnswerIsDocument(std::string_view contentType, std::string_view path, std::string_view head) {
    if (!contentType.empty())
        return contentType == "text/html" || contentType == "application/xhtml+xml";
    std::string ending(path.substr(0, path.find_first_of("?#")));
    for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ending.ends_with(".html") || ending.ends_with(".htm")) return true;
    if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
    while (!head.empty() && std::isspace(static_cast<unsigned char>(head.front())))
        head.remove_prefix(1);
    std::string start(head.substr(0, 14));
    for (char& c : start) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return start.starts_with("<!doctype html") || start.starts_with("<html");
}

bool FetchedIsDocument(const FetchResult& result) {
    // Enough for the blanks a page may begin with and its first tag.
    constexpr size_t kHead = 1024;
    const std::string head = result.contentType.empty() ? ReadSmallFile(result.file, kHead) : "";
    return AnswerIsDocument(result.contentType, result.data.path, head);
}

namespace {

bool UsesDatabase(ObjectKind kind) {
    return kind == ObjectKind::Document ? Config().UseDBaseHTML : Config().UseDBasePics;
}

bool SameBytes(const std::string& a, const std::string& b) {
    std::FILE* fa = std::fopen(a.c_str(), "rb");
    std::FILE* fb = fa ? std::fopen(b.c_str(), "rb") : nullptr;
    bool same = fa && fb;
    char pa[1 << 14], pb[1 << 14];
    while (same) {
        const size_t na = std::fread(pa, 1, sizeof pa, fa);
        const size_t nb = std::fread(pb, 1, sizeof pb, fb);
        same = na == nb && std::equal(pa, pa + na, pb);
        if (na == 0) break;
    }
    if (fa) std::fclose(fa);
    if (fb) std::fclose(fb);
    return same;
}

// With UPDATE on, what a fetch by `plan` brought: "not modified", and a
// copy identical to the mirror's, are the object already here; a new copy
// carries the server's date (the time of the fetch when it gave none) and
// replaces the mirror's when it is placed.
FetchResult Refreshed(FetchResult result, const std::string& localPath, ObjectKind kind,
                      const RefreshPlan& plan) {
    const std::string& path = result.data.path;
    result.replace = true;
    result.recordAt = plan.recordAt;
    result.hadCopy = plan.hadCopy;
    if (plan.what == Refresh::Again) MarkRefreshed(path);
    if (result.status == FetchStatus::Failed && result.exitCode == pullpage::kExitNotModified &&
        plan.hadCopy) {
        result.status = FetchStatus::AlreadyHere;
        result.upToDate = true;
        return result;
    }
    if (result.status != FetchStatus::Fetched) return result;
    MarkRefreshed(path);
    if (!SetRecordDate(result.lastModified, result.data))
        SetRecordDate(std::time(nullptr), result.data);
    if (!plan.hadCopy || plan.what != Refresh::Again ||
        !SameBytes(result.file, LocalPlaceOf(localPath, path, kind).file))
        return result;
    // A server that does not answer conditions sends the same bytes
    // again: the mirror's copy stays untouched, its date follows the
    // server's.
    platform::DeleteFile(result.file);
    result.status = FetchStatus::AlreadyHere;
    result.upToDate = result.sentAgain = true;
    if (result.record && result.recordAt > 0) RewriteRecordDate(result.recordAt, result.data);
    NoteValidator(path, Validator{result.lastModified, result.etag});
    return result;
}

// With UPDATE on, a linked document or a picture whose kind the database
// is asked for.
FetchResult FetchKeptCurrent(const std::string& server, const std::string& path,
                             const std::string& localPath, ObjectKind kind,
                             const std::string& output) {
    const RefreshPlan plan = PlanRefresh(server, path, localPath, kind);
    if (plan.what == Refresh::Here) {
        DropAhead(path);
        return NotFetched(server, path, FetchStatus::AlreadyHere);
    }
    FetchResult got = Fetch(localPath, server, path, output, plan.conditions);
    got.record = true;
    return Refreshed(std::move(got), localPath, kind, plan);
}

}  // namespace

bool WouldFetch(const std::string& server, const std::string& path, ObjectKind kind) {
    if (Config().update && UsesDatabase(kind) && !path.empty())
        return PlanRefresh(server, path, Config().LocalPath, kind).what != Refresh::Here;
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
    if (role == DocumentRole::Start) {
        const RefreshPlan plan =
            Config().update ? PlanStartRefresh(path, localPath) : RefreshPlan{};
        FetchResult start =
            Fetch(localPath, server, path, DocumentTempFile(localPath), plan.conditions);
        if (Config().update)
            start = Refreshed(std::move(start), localPath, ObjectKind::Document, plan);
        // The rest of the run asks where the start document moved.
        if ((start.status == FetchStatus::Fetched || start.upToDate) &&
            StartMovedToHttps(ObjectUrl(server, path), start.finalUrl))
            gOverHttps = true;
        return start;
    }
    if (!Config().UseDBaseHTML) return Fetch(localPath, server, path, DocumentTempFile(localPath));
    if (Config().update && !path.empty())
        return FetchKeptCurrent(server, path, localPath, ObjectKind::Document,
                                DocumentTempFile(localPath));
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
    if (Config().update)
        return FetchKeptCurrent(server, path, localPath, ObjectKind::Picture, output);
    if (!IsAlreadyHere(ObjectData(server, path)))
        return Recorded(Fetch(localPath, server, path, output));
    DropAhead(path);
    return NotFetched(server, path, FetchStatus::AlreadyHere);
}

bool TakeFetched(const FetchResult& result, ObjectKind kind) {
    const std::string& path = result.data.path;
    // The tries again stood in the fetcher's output already; the log gets
    // them in the crawl's order.
    for (const std::string& line : result.retryLines) WriteLog(line);
    switch (result.status) {
        case FetchStatus::NoPath:
            return false;
        case FetchStatus::AlreadyHere:
            if (kind == ObjectKind::Picture) SelectLogPanelBottom();
            ShowAndLog(Caller(kind) + ": Object " + path +
                       (!result.upToDate   ? " is already here."
                        : result.sentAgain ? " is up to date (sent again unchanged)."
                                           : " is up to date."));
            CountObjectSkipped();
            return false;
        case FetchStatus::Failed:
            SelectLogPanelBottom();
            if (result.hadCopy && result.exitCode == pullpage::kExitNotFound)
                ShowAndLog(Caller(kind) + ": Object " + path +
                           " is gone from the server; the local copy stays.");
            else
                ShowAndLog("could not get " + path + " (fetcher exit code " +
                           std::to_string(result.exitCode) + ")");
            ++Counters().ObjectsFailed;
            return false;
        case FetchStatus::TooLarge:
            SelectLogPanelBottom();
            ShowAndLog("skipped " + path + ": larger than MAXSIZE (" +
                       std::to_string(Config().maxSize) + " bytes)");
            CountObjectSkipped();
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

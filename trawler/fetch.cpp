// Fetching an object at the crawl's turn for it (asking the database
// first, taking over a fetch that ran ahead) and taking the result over.
#include "trawler/fetch.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string_view>

#include "common/routines.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/launch.h"
#include "pullpage/report.h"
#include "pullpage/urlpath.h"
#include "trawler/dbaccess.h"
#include "trawler/log.h"
#include "trawler/lookahead.h"
#include "trawler/ndxcache.h"
#include "trawler/pacing.h"
#include "trawler/panels.h"
#include "trawler/placing.h"
#include "trawler/state.h"
#include "trawler/stop.h"
#include "trawler/update.h"

namespace trawler {
namespace {

constexpr int kFixedYear = 1996;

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

}  // namespace

std::string Caller(ObjectKind kind) { return kind == ObjectKind::Picture ? "GetPic" : "GetDoc"; }

namespace {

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

FetchResult RunFetcher(Run& run, const std::string& path, const std::string& outputFile,
                       const pullpage::Conditions& conditions) {
    const std::string& server = run.config.server;
    WaitForRequestTurn(run);
    ClearMessageArea();
    // A file left from an earlier fetch must never pass for this one.
    platform::DeleteFile(outputFile);
    const std::string url = ObjectUrl(run, path);
    ShowFetcherCall(run.config, url, outputFile, conditions);
    const FetcherOutcome outcome = RunConfiguredFetcher(
        run, url, outputFile, [](std::string_view line) { con::WriteLn(line); }, conditions);
    return FetcherResult(server, path, outputFile, outcome, outputFile);
}

namespace {

// The object at the crawl's turn for it, into `outputFile`: taken over
// from the fetch that ran ahead for it, shown as the crawl's own fetch
// would have been, or fetched now.
FetchResult FetchAtTurn(Run& run, const std::string& path, const std::string& outputFile,
                        const pullpage::Conditions& conditions) {
    const std::string& server = run.config.server;
    std::optional<AheadFetch> ahead = TakeAhead(run, path);
    // The wait for a fetch ahead ends early when the run is to end.
    if (!ahead && StopAsked(run)) return NotFetched(server, path, FetchStatus::Stopped);
    if (!ahead) return RunFetcher(run, path, outputFile, conditions);
    // The fetch ran ahead: shown now as if it ran at this turn.
    ClearMessageArea();
    platform::DeleteFile(outputFile);
    ShowFetcherCall(run.config, ObjectUrl(run, path), outputFile, conditions);
    for (const std::string& line : ahead->lines) con::WriteLn(line);
    return FetcherResult(server, path, outputFile, ahead->outcome, ahead->file);
}

// No fetch starts once the run is to end, and a fetch during which an end
// came (a signal stops the fetcher; a write failed) is not taken over: its
// file waits for the end's clean-up.
FetchResult Fetch(Run& run, const std::string& path, const std::string& outputFile,
                  const pullpage::Conditions& conditions = {}) {
    if (StopAsked(run)) return NotFetched(run.config.server, path, FetchStatus::Stopped);
    FetchResult result = FetchAtTurn(run, path, outputFile, conditions);
    if (StopAsked(run)) result.status = FetchStatus::Stopped;
    return result;
}

}  // namespace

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

bool UsesDatabase(const RunConfig& config, ObjectKind kind) {
    return kind == ObjectKind::Document ? config.UseDBaseHTML : config.UseDBasePics;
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
FetchResult Refreshed(Run& run, FetchResult result, ObjectKind kind, const RefreshPlan& plan) {
    const std::string& localPath = run.config.LocalPath;
    if (result.status == FetchStatus::Stopped) return result;
    const std::string& path = result.data.path;
    result.replace = true;
    result.recordAt = plan.recordAt;
    result.hadCopy = plan.hadCopy;
    if (plan.what == Refresh::Again) run.validators->MarkRefreshed(path);
    if (result.status == FetchStatus::Failed && result.exitCode == pullpage::kExitNotModified &&
        plan.hadCopy) {
        result.status = FetchStatus::AlreadyHere;
        result.upToDate = true;
        return result;
    }
    if (result.status != FetchStatus::Fetched) return result;
    run.validators->MarkRefreshed(path);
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
    if (result.record && result.recordAt > 0)
        RewriteRecordDate(*run.database, result.recordAt, result.data);
    run.validators->NoteValidator(path, Validator{result.lastModified, result.etag});
    return result;
}

// With UPDATE on, a linked document or a picture whose kind the database
// is asked for.
FetchResult FetchKeptCurrent(Run& run, const std::string& path, ObjectKind kind,
                             const std::string& output) {
    const std::string& server = run.config.server;
    const RefreshPlan plan = PlanRefresh(run, path, kind);
    if (plan.what == Refresh::Here) {
        DropAhead(run, path);
        return NotFetched(server, path, FetchStatus::AlreadyHere);
    }
    FetchResult got = Fetch(run, path, output, plan.conditions);
    got.record = true;
    return Refreshed(run, std::move(got), kind, plan);
}

}  // namespace

bool WouldFetch(Run& run, const std::string& path, ObjectKind kind) {
    const RunConfig& config = run.config;
    if (config.update && UsesDatabase(config, kind) && !path.empty())
        return PlanRefresh(run, path, kind).what != Refresh::Here;
    if (kind == ObjectKind::Document)
        return !config.UseDBaseHTML ||
               (!path.empty() && !run.database->IsAlreadyHere(ObjectData(config.server, path)));
    return !path.empty() &&
           (!config.UseDBasePics || !run.database->IsAlreadyHere(ObjectData(config.server, path)));
}

FetchResult AlreadyHere(const Run& run, const std::string& path) {
    return NotFetched(run.config.server, path, FetchStatus::AlreadyHere);
}

FetchResult FetchDocument(Run& run, const std::string& path, DocumentRole role) {
    const RunConfig& config = run.config;
    const std::string& server = config.server;
    const std::string output = DocumentTempFile(config.LocalPath);
    if (role == DocumentRole::Start) {
        const RefreshPlan plan = config.update ? PlanStartRefresh(run, path) : RefreshPlan{};
        FetchResult start = Fetch(run, path, output, plan.conditions);
        if (config.update) start = Refreshed(run, std::move(start), ObjectKind::Document, plan);
        // The rest of the run asks where the start document moved.
        if ((start.status == FetchStatus::Fetched || start.upToDate) &&
            StartMovedToHttps(ObjectUrl(run, path), start.finalUrl))
            run.overHttps = true;
        return start;
    }
    if (!config.UseDBaseHTML) return Fetch(run, path, output);
    if (config.update && !path.empty())
        return FetchKeptCurrent(run, path, ObjectKind::Document, output);
    if (!run.database->IsAlreadyHere(ObjectData(server, path)) && !path.empty())
        return Recorded(Fetch(run, path, output));
    DropAhead(run, path);
    return NotFetched(server, path, FetchStatus::AlreadyHere);
}

FetchResult FetchPicture(Run& run, const std::string& path, int i) {
    const RunConfig& config = run.config;
    if (path.empty()) return NotFetched(config.server, path, FetchStatus::NoPath);
    const std::string output = PictureTempFile(config.LocalPath, i);
    if (!config.UseDBasePics) return Fetch(run, path, output);
    if (config.update) return FetchKeptCurrent(run, path, ObjectKind::Picture, output);
    if (!run.database->IsAlreadyHere(ObjectData(config.server, path)))
        return Recorded(Fetch(run, path, output));
    DropAhead(run, path);
    return NotFetched(config.server, path, FetchStatus::AlreadyHere);
}

bool TakeFetched(Run& run, const FetchResult& result, ObjectKind kind) {
    const std::string& path = result.data.path;
    // The tries again stood in the fetcher's output already; the log gets
    // them in the crawl's order.
    for (const std::string& line : result.retryLines) run.log.Write(line);
    switch (result.status) {
        case FetchStatus::NoPath:
        case FetchStatus::Stopped:
            return false;
        case FetchStatus::AlreadyHere:
            if (kind == ObjectKind::Picture) SelectLogPanelBottom();
            ShowAndLog(run.log, Caller(kind) + ": Object " + path +
                                    (!result.upToDate   ? " is already here."
                                     : result.sentAgain ? " is up to date (sent again unchanged)."
                                                        : " is up to date."));
            CountObjectSkipped(run.counters);
            return false;
        case FetchStatus::Failed:
            SelectLogPanelBottom();
            if (result.hadCopy && result.exitCode == pullpage::kExitNotFound)
                ShowAndLog(run.log, Caller(kind) + ": Object " + path +
                                        " is gone from the server; the local copy stays.");
            else
                ShowAndLog(run.log, "could not get " + path + " (fetcher exit code " +
                                        std::to_string(result.exitCode) + ")");
            ++run.counters.ObjectsFailed;
            return false;
        case FetchStatus::TooLarge:
            SelectLogPanelBottom();
            ShowAndLog(run.log, "skipped " + path + ": larger than MAXSIZE (" +
                                    std::to_string(run.config.maxSize) + " bytes)");
            CountObjectSkipped(run.counters);
            return false;
        case FetchStatus::Fetched:
            break;
    }
    CountObjectGot(run.counters);
    SelectLogPanelBottom();
    return true;
}

}  // namespace trawler

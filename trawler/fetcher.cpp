// The configured fetcher behind one call: the external program, or the
// robot's own fetches (FETCHER builtin).
#include "trawler/fetcher.h"

#include <cstdio>
#include <memory>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/launch.h"
#include "pullpage/report.h"
#include "pullpage/urlpath.h"
#include "trawler/builtin.h"
#include "trawler/placing.h"
#include "trawler/state.h"
#include "trawler/writefail.h"

namespace trawler {
namespace {

constexpr char kFetcherName[] = "pullpage";

std::string JoinArgs(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& arg : args) {
        if (!text.empty()) text += ' ';
        text += arg;
    }
    return text;
}

// The external fetcher's arguments for one fetch: the run's limits only
// when they are set, so that a run without them calls it as before.
std::vector<std::string> FetcherArgs(const RunConfig& config, const std::string& url,
                                     const std::string& outputFile,
                                     const pullpage::Conditions& conditions) {
    std::vector<std::string> args = {"-o", outputFile, "--report", ReportTempFile(outputFile)};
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
}  // namespace

std::string ReadSmallFile(const std::string& name, size_t most) {
    std::string text;
    if (std::FILE* f = std::fopen(name.c_str(), "rb")) {
        text.resize(most);
        text.resize(std::fread(text.data(), 1, most, f));
        std::fclose(f);
    }
    return text;
}

namespace {

FetcherOutcome RunFetcherOf(Run& run, const std::string& url, const std::string& outputFile,
                            const std::function<void(std::string_view line)>& onLine,
                            const pullpage::Conditions& conditions) {
    const RunConfig& config = run.config;
    FetcherOutcome outcome;
    if (run.builtin) {
        const pullpage::TransferReport report =
            run.builtin->Fetch(url, outputFile, onLine, conditions);
        outcome.exitCode = report.code;
        TakeReport(report, outcome);
        return outcome;
    }
    const std::string program = config.PATH + "/" + kFetcherName;
    const std::string reportFile = ReportTempFile(outputFile);
    platform::DeleteFile(reportFile);  // one of an earlier fetch never passes for this one
    const platform::ExecResult ran =
        platform::RunProgram(program, FetcherArgs(config, url, outputFile, conditions), onLine);
    outcome.error = ran.error;
    outcome.exitCode = ran.exitCode;
    if (platform::IsRegularFile(reportFile)) {
        TakeReport(pullpage::ParseReport(ReadSmallFile(reportFile, 1 << 16)), outcome);
        platform::DeleteFile(reportFile);
    }
    return outcome;
}

}  // namespace

void UseFetcher(Run& run, FetchFunction fetch) {
    run.standIn =
        fetch ? std::make_unique<StandInFetcher>(StandInFetcher{std::move(fetch)}) : nullptr;
}

FetcherOutcome RunConfiguredFetcher(Run& run, const std::string& url, const std::string& outputFile,
                                    const std::function<void(std::string_view line)>& onLine,
                                    const pullpage::Conditions& conditions) {
    const FetcherOutcome outcome = run.standIn
                                       ? run.standIn->fetch(url, outputFile, onLine, conditions)
                                       : RunFetcherOf(run, url, outputFile, onLine, conditions);
    // A fetcher that could not write its file found the disk the run
    // writes to: the run ends on it, whichever thread fetched.
    if (outcome.error == 0) run.failedWrites.NoteFetcherExit(outcome.exitCode, outputFile);
    return outcome;
}

// The message area's lines before a fetcher's output: the call of the
// program (the built-in fetcher starts none: only its result line shows).
void ShowFetcherCall(const RunConfig& config, const std::string& url, const std::string& outputFile,
                     const pullpage::Conditions& conditions) {
    if (config.builtinFetcher) return;
    con::WriteLn("calling: " + config.PATH + "/" + kFetcherName);
    con::WriteLn("with arguments: " + JoinArgs(FetcherArgs(config, url, outputFile, conditions)));
}

std::string ObjectUrl(const Run& run, const std::string& path) {
    return (run.overHttps.load() ? "https://" : "http://") + run.config.server + path;
}

bool StartMovedToHttps(const std::string& startUrl, const std::string& finalUrl) {
    return pullpage::MovedToHttps(pullpage::EncodeUrlPath(startUrl), finalUrl);
}

}  // namespace trawler

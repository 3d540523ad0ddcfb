// Fetching, taking over and placing objects.
#include "trawler/fetch.h"

#include <mutex>

#include "common/routines.h"
#include "common/text.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "trawler/dbaccess.h"
#include "trawler/log.h"
#include "trawler/ndxcache.h"
#include "trawler/panels.h"
#include "trawler/run.h"
#include "trawler/state.h"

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

// Moves a fetched file to its place, or drops it when the place is taken.
void PlaceFile(const std::string& localPath, const std::string& fetched, const LocalPlace& place) {
    common::MakeDirs(localPath, place.relDir);
    if (place.name.empty() || platform::PathExists(place.file)) {
        common::DeleteFile(fetched);
    } else {
        common::MoveFile(fetched, place.file);
    }
}

}  // namespace

// The end of the keyboard input is no key: nothing waits here, so
// nothing has to end.
bool KeyWaiting() { return kbd::KeyPressed() && !kbd::InputEnded(); }

std::string TmpDocFile(const std::string& localPath) { return localPath + "/" + kTmpDocName; }

std::string PictureTempFile(const std::string& localPath, int i) {
    return localPath + "/#pic" + std::to_string(i) + ".tmp";
}

FetchResult RunFetcher(const std::string& localPath, const std::string& server,
                       const std::string& path, const std::string& outputFile) {
    ClearMessageArea();
    // A file left from an earlier fetch must never pass for this one.
    platform::DeleteFile(outputFile);
    const std::string program = Config().PATH + "/" + kFetcherName;
    const std::vector<std::string> args = {"-o", outputFile, "http://" + server + path};
    con::WriteLn("calling: " + program);
    con::WriteLn("with arguments: " + JoinArgs(args));

    platform::ExecResult outcome;
    {
        // A signal noticed when the child ends runs the orderly end right
        // there, and that end needs the screen: it gets the lock back first.
        std::unique_lock<std::mutex> screen(ScreenMutex);
        platform::SetOrderlyEnd([&screen](int code) {
            if (screen.owns_lock()) screen.unlock();
            EndRun(code);
        });
        outcome = common::RunProgramInWindow(program, args);
        platform::SetOrderlyEnd([](int code) { EndRun(code); });
    }
    // The key wait after a failed start needs the screen as well.
    common::ReportExecFailure(outcome);

    FetchResult result = NotFetched(server, path, FetchStatus::Fetched);
    result.file = outputFile;
    if (outcome.error == 0 && outcome.exitCode == 0 && platform::IsRegularFile(outputFile))
        return result;
    result.status = FetchStatus::Failed;
    result.exitCode = outcome.error == 0 ? outcome.exitCode : -1;
    platform::DeleteFile(outputFile);
    return result;
}

FetchResult FetchDocument(const std::string& server, const std::string& path,
                          const std::string& localPath, DocumentRole role) {
    if (role == DocumentRole::Start || !Config().UseDBaseHTML)
        return RunFetcher(localPath, server, path, TmpDocFile(localPath));
    if (!IsAlreadyHere(ObjectData(server, path)) && !path.empty())
        return Recorded(RunFetcher(localPath, server, path, TmpDocFile(localPath)));
    return NotFetched(server, path, FetchStatus::AlreadyHere);
}

FetchResult FetchPicture(const std::string& server, const std::string& path,
                         const std::string& localPath, int i) {
    if (path.empty()) return NotFetched(server, path, FetchStatus::NoPath);
    const std::string output = PictureTempFile(localPath, i);
    if (!Config().UseDBasePics) return RunFetcher(localPath, server, path, output);
    if (!IsAlreadyHere(ObjectData(server, path)))
        return Recorded(RunFetcher(localPath, server, path, output));
    return NotFetched(server, path, FetchStatus::AlreadyHere);
}

std::optional<int> TakeFetched(const FetchResult& result, ObjectKind kind) {
    const std::string& path = result.data.path;
    switch (result.status) {
        case FetchStatus::NoPath:
            return std::nullopt;
        case FetchStatus::AlreadyHere:
            if (kind == ObjectKind::Picture) SelectLogPanelBottom();
            ShowAndLog(std::string(kind == ObjectKind::Picture ? "GetPic" : "GetDoc") +
                       ": Object " + path + " is already here.");
            CountObjectSkipped();
            return std::nullopt;
        case FetchStatus::Failed:
            SelectLogPanelBottom();
            ShowAndLog("could not get " + path + " (fetcher exit code " +
                       std::to_string(result.exitCode) + ")");
            ++Counters().ObjectsFailed;
            return std::nullopt;
        case FetchStatus::Fetched:
            break;
    }
    CountObjectGot();
    SelectLogPanelBottom();
    if (!result.record || path == " ") return 0;
    common::IndexRecord entry;
    return AddObject(result.data, entry);
}

void PlaceDoc(const std::string& localPath, const std::string& path, int slot) {
    if (path.empty()) return;
    PlaceFile(localPath, TmpDocFile(localPath),
              LocalPlaceOf(localPath, path, ObjectKind::Document));
    MarkPlaced(slot);
}

void PlacePics(const std::string& localPath, const RefList& pictures,
               const std::vector<int>& slots) {
    for (size_t i = 0; i < pictures.paths.size(); ++i) {
        if (pictures.paths[i].empty()) continue;
        PlaceFile(localPath, PictureTempFile(localPath, static_cast<int>(i) + 1),
                  LocalPlaceOf(localPath, pictures.paths[i], ObjectKind::Picture));
        if (i < slots.size()) MarkPlaced(slots[i]);
    }
}

}  // namespace trawler

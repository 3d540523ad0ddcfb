// Fetching and placing objects.
#include "trawler/fetch.h"

#include <mutex>

#include "common/routines.h"
#include "common/text.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/errors.h"
#include "trawler/dbaccess.h"
#include "trawler/log.h"
#include "trawler/ndxcache.h"
#include "trawler/panels.h"
#include "trawler/references.h"
#include "trawler/run.h"
#include "trawler/state.h"

namespace trawler {
namespace {

constexpr int kFixedYear = 1996;
constexpr char kFetcherName[] = "pullpage";

// A lower-case "q" typed while the robot works asks whether to halt.
void HaltCheck() {
    if (KeyWaiting()) run.LastKey = kbd::ReadKey();
    if (run.LastKey != 'q') return;
    SelectStatusPanelBottom();
    common::WriteLnColor(con::LightRed, "you can (h)alt the program or go on.");
    run.LastKey = common::WaitKey();
    if (run.LastKey == 'h' || run.LastKey == 'H') EndRun();
    run.LastKey = ' ';
    SelectLogPanelBottom();
}

std::string JoinArgs(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& arg : args) {
        if (!text.empty()) text += ' ';
        text += arg;
    }
    return text;
}

void ReportAlreadyHere(const char* who, const std::string& path) {
    std::string line = std::string(who) + ": Object " + path + " is already here.";
    con::WriteLn(line);
    WriteLog(line);
    CountObjectSkipped();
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

void FillObject(ObjectRecord& object, const std::string& server, const std::string& path) {
    object = ObjectRecord{};
    common::DataRecord& d = object.data;
    d.server = server;
    d.path = path;
    common::SplitPath(path, d.PathDir, d.PathName);
    d.year = kFixedYear;
}

std::string TmpDocFile(const std::string& localPath) { return localPath + "/" + kTmpDocName; }

std::string PictureTempFile(const std::string& localPath, int i) {
    return localPath + "/#pic" + std::to_string(i) + ".tmp";
}

bool FetchObject(const std::string& localPath, const std::string& server, const std::string& path,
                 const std::string& outputFile) {
    ClearMessageArea();
    // A file left from an earlier fetch must never pass for this one.
    platform::DeleteFile(outputFile);
    const std::string program = run.PATH + "/" + kFetcherName;
    const std::vector<std::string> args = {"-o", outputFile, "http://" + server + path};
    con::WriteLn("calling: " + program);
    con::WriteLn("with arguments: " + JoinArgs(args));

    platform::ExecResult result;
    {
        // A signal noticed when the child ends runs the orderly end right
        // there, and that end needs the screen: it gets the lock back first.
        std::unique_lock<std::mutex> screen(ScreenMutex);
        platform::SetOrderlyEnd([&screen](int code) {
            if (screen.owns_lock()) screen.unlock();
            EndRun(code);
        });
        result = common::RunProgramInWindow(program, args);
        platform::SetOrderlyEnd([](int code) { EndRun(code); });
    }
    // The key wait after a failed start needs the screen as well.
    common::ReportExecFailure(result);

    bool fetched = result.error == 0 && result.exitCode == 0 && platform::IsRegularFile(outputFile);
    if (fetched) CountObjectGot();
    SelectLogPanelBottom();
    if (!fetched) {
        int code = result.error == 0 ? result.exitCode : -1;
        std::string line = "could not get " + path + " (fetcher exit code " + std::to_string(code) + ")";
        con::WriteLn(line);
        WriteLog(line);
        ++run.ObjectsFailed;
        platform::DeleteFile(outputFile);
    }
    return fetched;
}

bool GetDoc(const std::string& server, const std::string& path, const std::string& localPath,
            ObjectRecord& object) {
    FillObject(object, server, path);
    HaltCheck();
    if (!run.UseDBaseHTML) return FetchObject(localPath, server, path, TmpDocFile(localPath));
    if (!IsAlreadyHere(object.data) && !path.empty()) {
        if (!FetchObject(localPath, server, path, TmpDocFile(localPath))) return false;
        if (path != " ") object.slot = AddObject(object.data, object.entry);
        return true;
    }
    ReportAlreadyHere("GetDoc", path);
    return false;
}

bool GetPic(const std::string& server, const std::string& path, const std::string& localPath,
            int i, ObjectRecord& object) {
    FillObject(object, server, path);
    if (path.empty()) return false;
    const std::string output = PictureTempFile(localPath, i);
    if (!run.UseDBasePics) return FetchObject(localPath, server, path, output);
    if (!IsAlreadyHere(object.data)) {
        if (!FetchObject(localPath, server, path, output)) return false;
        if (path != " ") object.slot = AddObject(object.data, object.entry);
        return true;
    }
    SelectLogPanelBottom();
    ReportAlreadyHere("GetPic", path);
    return false;
}

void PlaceDoc(const std::string& localPath, const std::string& path, int slot) {
    if (path.empty()) return;
    PlaceFile(localPath, TmpDocFile(localPath), LocalPlaceOf(localPath, path, ObjectKind::Document));
    MarkPlaced(slot);
}

void PlacePics(const std::string& localPath, const RefList& pictures, const std::vector<int>& slots) {
    int count = RefCount(pictures);
    for (int i = 1; i <= count && i < static_cast<int>(pictures.size()); ++i) {
        if (pictures[i].empty()) continue;
        PlaceFile(localPath, PictureTempFile(localPath, i),
                  LocalPlaceOf(localPath, pictures[i], ObjectKind::Picture));
        if (i < static_cast<int>(slots.size())) MarkPlaced(slots[i]);
    }
}

}  // namespace trawler

// Fetched files waiting under temporary names, and their move into place.
#include "trawler/placing.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/files.h"
#include "trawler/dbaccess.h"
#include "trawler/log.h"
#include "trawler/lookahead.h"
#include "trawler/ndxcache.h"
#include "trawler/panels.h"
#include "trawler/state.h"
#include "trawler/update.h"
#include "trawler/writefail.h"

namespace trawler {
namespace {

// Whether placing may put a new copy over the mirror's own.
enum class Replace { Never, Copy };

// Makes the folders of `place` below LocalPath: 0, or the errno that
// kept one out.
int MakePlaceDirs(const std::string& localPath, const LocalPlace& place) {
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
    return 0;
}

// Moves the fetched file into its place, whose folders stand.
int MoveIntoPlace(const std::string& fetched, const LocalPlace& place, Replace replace) {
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

// Makes the folders of `place` below LocalPath and moves the fetched file
// into it. 0 when the object stands in its place (or a local copy of it
// stood there already and stays), otherwise the errno that kept it out.
// Replacing is one rename over the old copy, so the mirror never lacks a
// complete file. Most objects go into a folder that stands already: the
// folders are made when the move finds one missing (or a file in its way,
// which the making then reports).
int PlaceFile(const std::string& localPath, const std::string& fetched, const LocalPlace& place,
              Replace replace) {
    if (!place.name.empty()) {
        const int err = MoveIntoPlace(fetched, place, replace);
        if (err != ENOENT && err != ENOTDIR) return err;
    }
    if (const int err = MakePlaceDirs(localPath, place); err != 0) return err;
    return MoveIntoPlace(fetched, place, replace);
}

// With UPDATE on, once a fetched object stands in its place: the log
// names a replaced copy, and the validators remember the new one.
void KeepCurrent(Run& run, const FetchResult& object, ObjectKind kind) {
    if (object.hadCopy) {
        SelectLogPanelBottom();
        ShowAndLog(run.log, Caller(kind) + ": Object " + object.data.path + " was updated.");
    }
    run.validators->NoteValidator(object.data.path, Validator{object.lastModified, object.etag});
}

// Places one fetched object and records it; an object that cannot stand
// in its place is dropped with a line saying where and why.
void PlaceObject(Run& run, const FetchResult& object, ObjectKind kind) {
    const std::string& localPath = run.config.LocalPath;
    const std::string& path = object.data.path;
    // After a failed write the run is ending: nothing more is placed or
    // recorded, and the end discards what waits.
    if (path.empty() || run.failedWrites.Any()) return;
    const LocalPlace place = LocalPlaceOf(localPath, path, kind);
    const int err =
        PlaceFile(localPath, object.file, place, object.replace ? Replace::Copy : Replace::Never);
    if (IsWriteErrno(err)) {
        // The mirror's disk, not this object: the run ends, and what waits
        // for its place goes with it.
        run.failedWrites.Note(err, place.file);
        return;
    }
    if (err != 0) {
        platform::DeleteFile(object.file);
        SelectLogPanelBottom();
        ShowAndLog(run.log, "could not place " + path + " at " + place.file + " (" +
                                std::generic_category().message(err) + ")");
        ++run.counters.ObjectsFailed;
        return;
    }
    if (object.replace) KeepCurrent(run, object, kind);
    if (!object.record || path == " ") return;
    if (object.recordAt > 0) {
        RewriteRecordDate(*run.database, object.recordAt, object.data);
        return;
    }
    // A record of this object with another date (an update run's, or
    // another tool's) takes this one's date in place: a second record
    // would never be found, as lookups find the first, and the object
    // would be fetched and appended again on every run.
    Database& database = *run.database;
    if (const int earlier = database.index.LookupPath(path);
        earlier > 0 && RewriteRecordDate(database, earlier, object.data))
        return;
    common::IndexRecord entry;
    database.index.MarkPlaced(database.AddObject(object.data, entry));
}

bool IsPictureTempName(const std::string& name) {
    constexpr std::string_view kHead = "#pic", kTail = ".tmp";
    if (name.size() <= kHead.size() + kTail.size() || !name.starts_with(kHead) ||
        !name.ends_with(kTail))
        return false;
    const std::string digits = name.substr(kHead.size(), name.size() - kHead.size() - kTail.size());
    return digits.find_first_not_of("0123456789") == std::string::npos;
}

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

std::string RobotsTempFile(const std::string& localPath) {
    return localPath + "/" + kRobotsTempName;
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

void PlaceDoc(Run& run, const FetchResult& document) {
    if (document.status == FetchStatus::Fetched) PlaceObject(run, document, ObjectKind::Document);
}

void PlacePics(Run& run, const std::vector<FetchResult>& pictures) {
    for (const FetchResult& picture : pictures)
        if (picture.status == FetchStatus::Fetched) PlaceObject(run, picture, ObjectKind::Picture);
}

}  // namespace trawler

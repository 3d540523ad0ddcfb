// The conversion's shell: the mirror's files read, their server's copies
// kept, and each converted file written by one rename.
#include "trawler/mirrorconvert.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/files.h"
#include "trawler/fetcher.h"
#include "trawler/log.h"
#include "trawler/scanreport.h"
#include "trawler/state.h"

namespace trawler {
namespace {

constexpr char kServerCopies[] = "#server";
// Beside the server's copies, so a file a kill left behind is never taken
// for a mirror file; the next conversion writes over it.
constexpr char kConvertTemp[] = "#convert.tmp";

}  // namespace

std::string ServerCopyFile(const std::string& localPath, const LocalPlace& place) {
    std::string file = localPath + "/" + kServerCopies;
    if (!place.relDir.empty()) file += "/" + place.relDir;
    return file + "/" + place.name;
}

std::string ReadableCopy(const std::string& localPath, const LocalPlace& place) {
    const std::string copy = ServerCopyFile(localPath, place);
    if (place.name.empty() || !platform::IsRegularFile(copy)) return place.file;
    return IsConversionOf(ReadDocument(place.file), ReadDocument(copy)) ? copy : place.file;
}

namespace {

// `bytes` into `temp`, then renamed onto `target` (replacing it): a reader
// finds the old file or the new one, never a part. False when any step
// fails; the temporary file is gone then.
bool WriteReplacing(const std::string& temp, const std::string& target, std::string_view bytes) {
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = true;
    for (size_t done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    ok = ::close(fd) == 0 && ok;
    ok = ok && std::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

}  // namespace

bool ConvertFile(const std::string& localPath, const std::string& path, const std::string& base,
                 Convertible kind, const MirrorView& mirror) {
    const LocalPlace place = LocalPlaceOf(
        localPath, path, kind == Convertible::Page ? ObjectKind::Document : ObjectKind::Picture);
    if (place.name.empty() || !platform::IsRegularFile(place.file)) return false;
    const std::string copyFile = ServerCopyFile(localPath, place);
    const std::string temp = localPath + "/" + kServerCopies + "/" + kConvertTemp;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(copyFile).parent_path(), ec);
    if (ec) return false;

    const std::string current = ReadDocument(place.file);
    std::string serverCopy = ReadDocument(copyFile);
    if (!platform::IsRegularFile(copyFile) || !IsConversionOf(current, serverCopy)) {
        // The mirror file is what the server sent: it becomes the copy
        // before anything replaces it.
        serverCopy = current;
        if (!WriteReplacing(temp, copyFile, serverCopy)) return false;
    }
    const ConvertSource source{base, place.relDir};
    std::string converted = kind == Convertible::Page ? ConvertHtml(serverCopy, source, mirror)
                                                      : ConvertCss(serverCopy, source, mirror);
    converted += ConversionMark(serverCopy, kind);
    bool written = false;
    const std::string alias = kind == Convertible::Page ? PageAlias(place.name) : "";
    if (!alias.empty() && ReadDocument(place.dir + "/" + alias) != converted)
        written = WriteReplacing(temp, place.dir + "/" + alias, converted);
    if (converted != current) written = WriteReplacing(temp, place.file, converted) || written;
    return written;
}

void NoteConvertible(Run& run, const std::string& path, const std::string& base, Convertible kind) {
    run.toConvert.insert_or_assign(path, Run::ToConvert{base, kind});
}

MirrorView RunMirrorView(const std::string& localPath, const std::string& origin,
                         const std::string& server) {
    auto fileOf = [localPath](const std::string& path) -> std::optional<std::string> {
        const LocalPlace place = LocalPlaceOf(localPath, path, ObjectKind::Document);
        if (!platform::IsRegularFile(place.file)) return std::nullopt;
        const std::string rel = place.relDir.empty() ? place.name : place.relDir + "/" + place.name;
        const std::string alias = PageAlias(place.name);
        if (!alias.empty() && platform::IsRegularFile(place.dir + "/" + alias))
            return rel + kAliasTail;
        return rel;
    };
    return MirrorView{origin, server, fileOf};
}

namespace {

// Before any page is converted, every page that needs a copy under its
// alias has one, so that references to it lead there from the first page
// on; the conversion then writes the copy anew.
void PrepareAliases(const Run& run) {
    const std::string& localPath = run.config.LocalPath;
    const std::string temp = localPath + "/" + kServerCopies + "/" + kConvertTemp;
    for (const auto& [path, noted] : run.toConvert) {
        if (noted.kind != Convertible::Page) continue;
        const LocalPlace place = LocalPlaceOf(localPath, path, ObjectKind::Document);
        const std::string alias = PageAlias(place.name);
        if (alias.empty() || !platform::IsRegularFile(place.file) ||
            platform::IsRegularFile(place.dir + "/" + alias))
            continue;
        std::error_code ec;
        std::filesystem::create_directories(localPath + "/" + kServerCopies, ec);
        if (!ec) WriteReplacing(temp, place.dir + "/" + alias, ReadDocument(place.file));
    }
}

}  // namespace

void ConvertRunMirror(Run& run) {
    const RunConfig& config = run.config;
    const MirrorView mirror = RunMirrorView(config.LocalPath, ObjectUrl(run, ""), config.server);
    PrepareAliases(run);
    int written = 0;
    for (const auto& [path, noted] : run.toConvert)
        if (ConvertFile(config.LocalPath, path, noted.base, noted.kind, mirror)) ++written;
    run.log.Write("converted for reading from the disk: " + std::to_string(written) + " files");
}

}  // namespace trawler

// The crawl driver.
#include "trawler/crawl.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "common/routines.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "pullpage/transfer.h"
#include "trawler/log.h"
#include "trawler/lookahead.h"
#include "trawler/mirrorconvert.h"
#include "trawler/pacing.h"
#include "trawler/panels.h"
#include "trawler/placing.h"
#include "trawler/run.h"
#include "trawler/scanreport.h"
#include "trawler/state.h"
#include "trawler/stylesheet.h"

namespace trawler {
namespace {

// True when a key was typed while the robot works. The end of the
// keyboard input is no key: nothing waits here, so nothing has to end.
bool KeyWaiting() { return kbd::KeyPressed() && !kbd::InputEnded(); }

// One level of the link walk: the list it walks, how many of its links
// are to be followed, and the last one started (from 1).
struct LinkFrame {
    RefList links;
    int n = 0;
    int i = 0;
};

int Percent(int i, int n) { return static_cast<int>(static_cast<int64_t>(i) * 100 / n); }

// Asked when a document holds more links (pictures) than allowed; gives
// the number of entries to go through.
int LimitQuestion(RefList& list, int n, int allowed, const std::string& what,
                  char unattendedAnswer) {
    SetStatusCaption(con::LightRed, "QUESTION");
    SelectStatusPanelBottom();
    con::TextColor(con::Yellow);
    con::WriteLn("I shall get " + std::to_string(n) + " " + what +
                 ", but you allowed me to get just " + std::to_string(allowed) + ".");
    con::WriteLn("(G)et only " + std::to_string(allowed) + " " + what + ", get (a)ll " + what +
                 " or (q)uit this loop?");
    const char answer = Config().unattended ? unattendedAnswer : common::WaitKey();
    switch (std::toupper(static_cast<unsigned char>(answer))) {
        case 'G': {
            int keep = std::max(allowed, 0);
            for (int k = keep; k < n; ++k) list.paths[k].clear();
            n = keep;
            break;
        }
        case 'Q':
            for (int k = 0; k < n; ++k) list.paths[k].clear();
            n = 0;
            break;
        case 'A':
            con::WriteLn("okay, on your own risk...");
            break;
        default:
            break;
    }
    con::TextColor(con::White);
    SetStatusCaption(con::LightBlue, "");
    SelectLogPanelBottom();
    return n;
}

// How many of a document's `n` links the walk will follow, when that is
// known before the link question; -1 when a user decides.
int LinksToFollow(int n) { return EntriesKept(n, Config().MaxNrLinks, Config().answMaxLinks); }

// A lower-case "q" typed while the robot works (or answered to the
// confirmation) asks whether to halt.
void HaltCheck(PendingKey pending) {
    char key = pending == PendingKey::Quit ? 'q' : 0;
    if (KeyWaiting()) key = kbd::ReadKey();
    if (key != 'q') return;
    SelectStatusPanelBottom();
    common::WriteLnColor(con::LightRed, "you can (h)alt the program or go on.");
    key = common::WaitKey();
    if (key == 'h' || key == 'H') EndRun();
    SelectLogPanelBottom();
}

// The quit check after each picture: true when the rest of the document's
// pictures are to be left out.
bool QuitPictures() {
    if (!KeyWaiting() || kbd::ReadKey() != 'q') return false;
    SelectStatusPanelBottom();
    common::WriteLnColor(con::LightRed,
                         "you can (h)alt the program, (q)uit this document or go on.");
    const char key = common::WaitKey();
    if (key == 'h' || key == 'H') EndRun();
    SelectLogPanelBottom();
    return key == 'q' || key == 'Q';
}

// Entering one level of the walk (the first steps of a link-following
// step); false when the level lies below RecDepth.
bool EnterLinks(std::vector<LinkFrame>& stack, RefList links) {
    RunCounters& counters = Counters();
    ++counters.RecursionLevel;
    if (counters.RecursionLevel > Config().RecDepth) return false;
    int n = links.Count();
    if (n > 0) {
        SelectStatusPanelBottom();
        con::WriteLn("Recursion depth: " + std::to_string(counters.RecursionLevel));
        con::WriteLn("Nr. of objects to get: " + std::to_string(n));
        SelectLogPanelBottom();
    }
    if (n > Config().MaxNrLinks)
        n = LimitQuestion(links, n, Config().MaxNrLinks, "links", Config().answMaxLinks);
    stack.push_back(LinkFrame{std::move(links), n, 0});
    return true;
}

// Where the walk is: the document it gets now, then the documents its
// stack holds, the rest of the deepest list first, each level with the
// link levels left below its documents.
void AnnounceWalk(const std::string& server, const std::string& localPath,
                  const std::vector<LinkFrame>& stack, const Expansions& expansions) {
    const size_t window = static_cast<size_t>(AheadWindow());
    if (window == 0) return;
    std::vector<AheadLevel> rest;
    size_t told = 0;
    for (size_t depth = stack.size(); depth > 0 && told < window; --depth) {
        const LinkFrame& frame = stack[depth - 1];
        AheadLevel& level = rest.emplace_back();
        level.levelsLeft = Config().RecDepth - static_cast<int>(depth);
        for (int k = frame.i; k < frame.n && told < window; ++k, ++told)
            level.documents.push_back(frame.links.paths[k]);
    }
    AheadWalk(server, localPath, stack.back().links.paths[stack.back().i - 1],
              Config().RecDepth - static_cast<int>(stack.size()), std::move(rest), expansions);
}

void ShowProgress(int i, int n) {
    const int level = Counters().RecursionLevel;
    if (level == 1) {
        SelectProgressPanel();
        con::WriteLn("Total: " + std::to_string(Percent(i, n)) + "%");
        SelectLogPanelBottom();
    } else if (level == 2) {
        SelectProgressPanel();
        con::GotoXY(1, 2);
        con::WriteLn(std::string(11, ' '));
        con::GotoXY(1, 2);
        con::WriteLn("Part.: " + std::to_string(Percent(i, n)) + "%");
        SelectLogPanelBottom();
    }
}

// LocalPath with every level above it, as a folder the fetcher can write
// into; when it cannot be, one line naming the folder and the reason, and
// the error number of the failure (0 when all is well).
int MakeLocalPath(const std::string& localPath) {
    std::error_code ec;
    std::filesystem::create_directories(localPath, ec);
    if (ec == std::errc::file_exists) ec = std::make_error_code(std::errc::not_a_directory);
    if (!ec && !std::filesystem::is_directory(localPath, ec) && !ec)
        ec = std::make_error_code(std::errc::not_a_directory);
    if (!ec && ::access(localPath.c_str(), W_OK | X_OK) != 0)
        ec = std::error_code(errno, std::generic_category());
    if (!ec) return 0;
    SelectLogPanelBottom();
    ShowAndLog("cannot use LocalPath " + localPath + ": " +
               std::generic_category().message(ec.value()));
    const int code = platform::ErrorNumber(ec.value(), localPath);
    return code > 0 && code < 128 ? code : platform::kPathNotFound;
}

// What the settings change in the scans of this run.
SiteRefs RunSiteRefs() {
    return SiteRefs{Config().documentExts, Config().anyDocument,
                    Config().absoluteRefs ? Config().server : ""};
}

// Where the text of a stylesheet met in the picture loop lies: the file
// just fetched, or its mirror copy when it is here already (the run that
// got it may have ended before what it names); "" when there is none.
std::string StylesheetText(const FetchResult& sheet, const std::string& localPath) {
    if (sheet.status == FetchStatus::Fetched) return sheet.file;
    if (sheet.status != FetchStatus::AlreadyHere) return "";
    std::string copy =
        ReadableCopy(localPath, LocalPlaceOf(localPath, sheet.data.path, ObjectKind::Picture));
    return platform::IsRegularFile(copy) ? copy : "";
}

// A stylesheet's references join the picture loop behind the `n` entries
// it walks (the emptied ones after them go), those the list has named
// already left out. When they would take the walk over MaxNrPics, the
// limit question is asked for them alone, with what is left of the
// allowance: MaxNrPics less the entries walked, at least 0. Gives the new
// number of entries to walk.
int FollowStylesheet(RefList& pictures, int n, const std::string& sheet,
                     const std::string& sheetFile, std::unordered_set<std::string>& named) {
    RefList found =
        ScanCssRefs(sheetFile, sheet, Config().DoNotGet, SiteRobots(), RunSiteRefs().ownServer);
    RefList more;
    for (std::string& path : found.paths) {
        if (!named.insert(path).second) continue;
        if (found.stylesheets.count(path) != 0) pictures.stylesheets.insert(path);
        more.paths.push_back(std::move(path));
    }
    int k = more.Count();
    if (k == 0) return n;
    if (n + k > Config().MaxNrPics) {
        const int left = std::max(Config().MaxNrPics - n, 0);
        k = LimitQuestion(more, k, left, "pics", Config().answMaxPics);
    }
    pictures.paths.resize(n);
    pictures.paths.insert(pictures.paths.end(), more.paths.begin(), more.paths.end());
    return n + k;
}

// Where each document fetched in this run finally came from, when that is
// not where it was asked for: read again from its mirror copy later in
// the run, it starts its relative references there too.
std::unordered_map<std::string, std::string>& SentOn() {
    static std::unordered_map<std::string, std::string> bases;
    return bases;
}

std::string BaseOf(const FetchResult& document, const std::string& path, bool fetched) {
    if (fetched) {
        std::string base = ScanBase(document, path);
        if (base != path) SentOn()[path] = base;
        return base;
    }
    const auto sent = SentOn().find(path);
    return sent == SentOn().end() ? path : sent->second;
}

// Objects the server said are not there (or gone for good) in this run.
// Many pages of a site may name the same dead link; the server's answer
// would not change within the run, so it is asked once.
std::unordered_set<std::string>& NotFound() {
    static std::unordered_set<std::string> paths;
    return paths;
}

void RememberIfNotFound(const FetchResult& result) {
    if (result.status == FetchStatus::Failed && result.exitCode == pullpage::kExitNotFound)
        NotFound().insert(result.data.path);
}

// True, with a line of its own, for an object this run was told earlier
// is not there. It counts as failed again: the page that names it still
// misses it, and the run's totals stay what asking again would give.
bool NotFoundEarlier(const std::string& path, ObjectKind kind) {
    if (path.empty() || NotFound().count(path) == 0) return false;
    if (kind == ObjectKind::Picture) SelectLogPanelBottom();
    ShowAndLog(std::string(kind == ObjectKind::Picture ? "GetPic" : "GetDoc") + ": Object " + path +
               " was not found earlier in this run.");
    ++Counters().ObjectsFailed;
    return true;
}

// The frames of a frameset page, as its links give them.
std::vector<std::string> FramesOf(const std::string& file, const std::string& path) {
    return ExtractFrameRefs(ReadDocument(file), path, Config().DoNotGet, SiteRobots(),
                            RunSiteRefs())
        .refs.paths;
}

// A document as ProcessDocument takes it, but for the frames of a
// last-level frameset, which it gives to be got next.
struct Expanded {
    RefList links;
    std::vector<std::string> frames;
};

Expanded ExpandDocument(const std::string& server, const std::string& path,
                        const std::string& localPath, DocumentRole role, PendingKey pending,
                        int levelsLeft, Expansions& expansions) {
    HaltCheck(pending);
    if (role == DocumentRole::Linked && NotFoundEarlier(path, ObjectKind::Document))
        return Expanded{};
    const FetchResult document = FetchDocument(server, path, localPath, role);
    RememberIfNotFound(document);
    const bool fetched = TakeFetched(document, ObjectKind::Document);
    // A document here already is read again from its mirror copy the
    // first time this run meets it, for its pictures: a run that ended
    // after placing it may have missed them, and those here already cost
    // no request. After that, only when it has more levels below it now
    // than at any expansion of this run. Without a mirror copy it stays as
    // it is.
    std::string source = document.file;
    if (!fetched) {
        if (document.status != FetchStatus::AlreadyHere) return Expanded{};
        auto earlier = expansions.find(path);
        if (earlier != expansions.end() && levelsLeft <= earlier->second) return Expanded{};
        source = ReadableCopy(localPath, LocalPlaceOf(localPath, path, ObjectKind::Document));
        if (!platform::IsRegularFile(source)) return Expanded{};
    }
    int& expanded = expansions.try_emplace(path, levelsLeft).first->second;
    expanded = std::max(expanded, levelsLeft);

    // With DOCUMENTS any, a link the server does not answer with a page
    // is kept as it came and not read for references; its mirror copy,
    // whose answer is gone, is judged by its name and its beginning.
    if (role == DocumentRole::Linked && Config().anyDocument) {
        FetchResult copy = document;
        if (!fetched) copy.file = source;
        if (!FetchedIsDocument(copy)) {
            if (fetched) PlaceDoc(localPath, document);
            return Expanded{};
        }
    }
    // Relative references start where the document finally came from.
    const std::string base = BaseOf(document, path, fetched);
    if (Config().convert) NoteConvertible(path, base, Convertible::Page);
    const Requisites requisites = Config().requisites ? Requisites::On : Requisites::Off;
    RefList links =
        ScanDocRefs(source, base, Config().DoNotGet, SiteRobots(), requisites, RunSiteRefs());
    AheadLinks(server, localPath, links, levelsLeft > 0 ? LinksToFollow(links.Count()) : 0,
               levelsLeft, expansions);
    RefList pictures = ScanPicRefs(source, base, Config().DoNotGet, Config().pictureExts,
                                   SiteRobots(), requisites, RunSiteRefs());
    // Read before the placing moves the fetched file away.
    std::vector<std::string> frames = levelsLeft == 0 && requisites == Requisites::On
                                          ? FramesOf(source, base)
                                          : std::vector<std::string>{};
    const std::vector<FetchResult> got = GetPics(server, localPath, pictures);
    PlaceDoc(localPath, document);
    PlacePics(localPath, got);
    return Expanded{std::move(links), std::move(frames)};
}

// A browser shows the frames of a page with the page: at the last level,
// where its links are not followed, they are still got with their
// pictures (and their own frames, depth first), but their links are not
// followed either. A frame expanded before in this run is not got again,
// so frames naming each other end; the walk keeps its own stack, so no
// chain of framesets can exhaust the thread's.
void ShowFrames(const std::string& server, const std::string& localPath,
                const std::vector<std::string>& frames, Expansions& expansions) {
    std::vector<std::string> waiting(frames.rbegin(), frames.rend());
    while (!waiting.empty()) {
        const std::string frame = std::move(waiting.back());
        waiting.pop_back();
        if (expansions.count(frame) != 0) continue;
        const Expanded inner = ExpandDocument(server, frame, localPath, DocumentRole::Linked,
                                              PendingKey::None, 0, expansions);
        waiting.insert(waiting.end(), inner.frames.rbegin(), inner.frames.rend());
    }
}

}  // namespace

RefList ProcessDocument(const std::string& server, const std::string& path,
                        const std::string& localPath, DocumentRole role, PendingKey pending,
                        int levelsLeft, Expansions& expansions) {
    Expanded document =
        ExpandDocument(server, path, localPath, role, pending, levelsLeft, expansions);
    ShowFrames(server, localPath, document.frames, expansions);
    return std::move(document.links);
}

std::vector<FetchResult> GetPics(const std::string& server, const std::string& localPath,
                                 RefList& pictures) {
    int n = pictures.Count();
    if (n > Config().MaxNrPics)
        n = LimitQuestion(pictures, n, Config().MaxNrPics, "pics", Config().answMaxPics);
    // Every path the list has named, emptied ones too, so that stylesheets
    // naming each other (or what the list has dropped) add nothing twice.
    std::unordered_set<std::string> named;
    if (Config().requisites) named.insert(pictures.paths.begin(), pictures.paths.end());
    AheadPictures(server, localPath, pictures, n);
    std::vector<FetchResult> got;
    for (int i = 1; i <= n; ++i) {
        std::string& path = pictures.paths[i - 1];
        // A picture named twice is fetched once; it is recorded only when
        // placed, so the database cannot tell yet.
        const bool twice = Config().UseDBasePics && !path.empty() &&
                           std::any_of(got.begin(), got.end(), [&path](const FetchResult& r) {
                               return r.data.path == path;
                           });
        FetchResult picture = twice ? AlreadyHere(server, path)
                              : NotFoundEarlier(path, ObjectKind::Picture)
                                  ? FetchResult{}
                                  : FetchPicture(server, path, localPath, i);
        RememberIfNotFound(picture);
        const std::string sheet =
            Config().requisites && pictures.IsStylesheet(path) ? path : std::string();
        const std::string sheetFile = sheet.empty() ? "" : StylesheetText(picture, localPath);
        if (Config().convert && !sheetFile.empty())
            NoteConvertible(sheet, sheet, Convertible::Stylesheet);
        if (TakeFetched(picture, ObjectKind::Picture)) {
            got.push_back(std::move(picture));
        } else {
            path.clear();
        }
        if (!sheetFile.empty()) {
            const int before = n;
            n = FollowStylesheet(pictures, n, sheet, sheetFile, named);
            if (n > before) AheadPictures(server, localPath, pictures, n);
        }
        if (QuitPictures()) {
            for (int k = i; k < n; ++k) pictures.paths[k].clear();
            break;
        }
    }
    EndOfPictures();
    return got;
}

void FollowLinks(const std::string& server, const std::string& localPath, RefList links,
                 Expansions& expansions) {
    // The walk of the recursive form, step for step: entering a level
    // raises the recursion level, and the caller lowers it again once
    // the level it entered is done (or returned at once).
    RunCounters& counters = Counters();
    std::vector<LinkFrame> stack;
    if (!EnterLinks(stack, std::move(links))) return;
    while (!stack.empty()) {
        LinkFrame& frame = stack.back();
        if (frame.i >= frame.n) {
            stack.pop_back();
            if (!stack.empty()) --counters.RecursionLevel;
            continue;
        }
        int i = ++frame.i;
        AnnounceWalk(server, localPath, stack, expansions);
        ShowProgress(i, frame.n);
        const std::string path = frame.links.paths[i - 1];
        RefList own =
            ProcessDocument(server, path, localPath, DocumentRole::Linked, PendingKey::None,
                            Config().RecDepth - counters.RecursionLevel, expansions);
        if (!EnterLinks(stack, std::move(own))) --counters.RecursionLevel;
    }
}

int CrawlSite(PendingKey pending) {
    const RunConfig& config = Config();
    // The fetcher writes into LocalPath, so a new site's folder is made
    // before the first fetch.
    if (const int error = MakeLocalPath(config.LocalPath); error != 0) return error;
    if (config.robots) {
        // The halt question comes before the first request, robots.txt too.
        HaltCheck(pending);
        pending = PendingKey::None;
        ReadSiteRobots(config.server, config.LocalPath);
    }
    Expansions expansions;
    RefList links = ProcessDocument(config.server, config.RemPath, config.LocalPath,
                                    DocumentRole::Start, pending, config.RecDepth, expansions);
    if (config.RecDepth > 0)
        FollowLinks(config.server, config.LocalPath, std::move(links), expansions);
    return 0;
}

}  // namespace trawler

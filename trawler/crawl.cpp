// The crawl driver.
#include "trawler/crawl.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <optional>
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
#include "trawler/scanreport.h"
#include "trawler/state.h"
#include "trawler/stop.h"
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
// the number of entries to go through, nothing when the run is to end.
std::optional<int> LimitQuestion(Run& run, RefList& list, int n, int allowed,
                                 const std::string& what, char unattendedAnswer) {
    SetStatusCaption(con::LightRed, "QUESTION");
    SelectStatusPanelBottom();
    con::TextColor(con::Yellow);
    con::WriteLn("I shall get " + std::to_string(n) + " " + what +
                 ", but you allowed me to get just " + std::to_string(allowed) + ".");
    con::WriteLn("(G)et only " + std::to_string(allowed) + " " + what + ", get (a)ll " + what +
                 " or (q)uit this loop?");
    const std::optional<char> answer = run.config.unattended ? unattendedAnswer : common::AskKey();
    if (!answer) return std::nullopt;
    switch (std::toupper(static_cast<unsigned char>(*answer))) {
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
int LinksToFollow(Run& run, int n) {
    return EntriesKept(run.config, n, run.config.MaxNrLinks, run.config.answMaxLinks);
}

bool IsHalt(char key) { return key == 'h' || key == 'H'; }

// A lower-case "q" typed while the robot works (or answered to the
// confirmation) asks whether to halt. Gives the end of the run when it is
// to end here: halted (0), or an end from outside.
Stop HaltCheck(Run& run, PendingKey pending) {
    char key = pending == PendingKey::Quit ? 'q' : 0;
    if (KeyWaiting()) key = kbd::ReadKey();
    if (key != 'q') return StopAsked(run);
    SelectStatusPanelBottom();
    common::WriteLnColor(con::LightRed, "you can (h)alt the program or go on.");
    const std::optional<char> answer = common::AskKey();
    if (!answer) return StopAsked(run);
    if (IsHalt(*answer)) return 0;
    SelectLogPanelBottom();
    return std::nullopt;
}

// What the quit check after each picture asks for.
enum class AfterPicture { GoOn, QuitDocument, Stop };

AfterPicture QuitPictures(Run& run) {
    if (!KeyWaiting() || kbd::ReadKey() != 'q')
        return StopAsked(run) ? AfterPicture::Stop : AfterPicture::GoOn;
    SelectStatusPanelBottom();
    common::WriteLnColor(con::LightRed,
                         "you can (h)alt the program, (q)uit this document or go on.");
    const std::optional<char> key = common::AskKey();
    if (!key || IsHalt(*key)) return AfterPicture::Stop;
    SelectLogPanelBottom();
    return *key == 'q' || *key == 'Q' ? AfterPicture::QuitDocument : AfterPicture::GoOn;
}

// The end a halt or an end from outside asks for, once QuitPictures said
// to stop.
Stop StopAfterPictures(Run& run) {
    const Stop asked = StopAsked(run);
    return asked ? asked : Stop(0);
}

// Entering one level of the walk (the first steps of a link-following
// step); false when the level lies below RecDepth, or when the link
// question met the end of the run.
bool EnterLinks(Run& run, std::vector<LinkFrame>& stack, RefList links) {
    RunCounters& counters = run.counters;
    ++counters.RecursionLevel;
    if (counters.RecursionLevel > run.config.RecDepth) return false;
    int n = links.Count();
    if (n > 0) {
        SelectStatusPanelBottom();
        con::WriteLn("Recursion depth: " + std::to_string(counters.RecursionLevel));
        con::WriteLn("Nr. of objects to get: " + std::to_string(n));
        SelectLogPanelBottom();
    }
    if (n > run.config.MaxNrLinks) {
        const std::optional<int> kept =
            LimitQuestion(run, links, n, run.config.MaxNrLinks, "links", run.config.answMaxLinks);
        if (!kept) return false;
        n = *kept;
    }
    stack.push_back(LinkFrame{std::move(links), n, 0});
    return true;
}

// Where the walk is: the document it gets now, then the documents its
// stack holds, the rest of the deepest list first, each level with the
// link levels left below its documents.
void AnnounceWalk(Run& run, const std::string& server, const std::string& localPath,
                  const std::vector<LinkFrame>& stack, const Expansions& expansions) {
    const size_t window = static_cast<size_t>(AheadWindow(run));
    if (window == 0) return;
    std::vector<AheadLevel> rest;
    size_t told = 0;
    for (size_t depth = stack.size(); depth > 0 && told < window; --depth) {
        const LinkFrame& frame = stack[depth - 1];
        AheadLevel& level = rest.emplace_back();
        level.levelsLeft = run.config.RecDepth - static_cast<int>(depth);
        for (int k = frame.i; k < frame.n && told < window; ++k, ++told)
            level.documents.push_back(frame.links.paths[k]);
    }
    AheadWalk(run, server, localPath, stack.back().links.paths[stack.back().i - 1],
              run.config.RecDepth - static_cast<int>(stack.size()), std::move(rest), expansions);
}

void ShowProgress(Run& run, int i, int n) {
    const int level = run.counters.RecursionLevel;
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
int MakeLocalPath(RunLog& log, const std::string& localPath) {
    std::error_code ec;
    std::filesystem::create_directories(localPath, ec);
    if (ec == std::errc::file_exists) ec = std::make_error_code(std::errc::not_a_directory);
    if (!ec && !std::filesystem::is_directory(localPath, ec) && !ec)
        ec = std::make_error_code(std::errc::not_a_directory);
    if (!ec && ::access(localPath.c_str(), W_OK | X_OK) != 0)
        ec = std::error_code(errno, std::generic_category());
    if (!ec) return 0;
    SelectLogPanelBottom();
    ShowAndLog(log, "cannot use LocalPath " + localPath + ": " +
                        std::generic_category().message(ec.value()));
    const int code = platform::ErrorNumber(ec.value(), localPath);
    return code > 0 && code < 128 ? code : platform::kPathNotFound;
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
// number of entries to walk, nothing when the run is to end.
std::optional<int> FollowStylesheet(Run& run, RefList& pictures, int n, const std::string& sheet,
                                    const std::string& sheetFile,
                                    std::unordered_set<std::string>& named) {
    RefList found = ScanCssRefs(run.log, sheetFile, sheet, run.config.DoNotGet, SiteRobots(run),
                                RunSiteRefs(run.config).ownServer);
    RefList more;
    for (std::string& path : found.paths) {
        if (!named.insert(path).second) continue;
        if (found.stylesheets.count(path) != 0) pictures.stylesheets.insert(path);
        more.paths.push_back(std::move(path));
    }
    int k = more.Count();
    if (k == 0) return n;
    if (n + k > run.config.MaxNrPics) {
        const int left = std::max(run.config.MaxNrPics - n, 0);
        const std::optional<int> kept =
            LimitQuestion(run, more, k, left, "pics", run.config.answMaxPics);
        if (!kept) return std::nullopt;
        k = *kept;
    }
    pictures.paths.resize(n);
    pictures.paths.insert(pictures.paths.end(), more.paths.begin(), more.paths.end());
    return n + k;
}

std::string BaseOf(Run& run, const FetchResult& document, const std::string& path, bool fetched) {
    if (fetched) {
        std::string base = ScanBase(document, path);
        if (base != path) run.sentOn[path] = base;
        return base;
    }
    const auto sent = run.sentOn.find(path);
    return sent == run.sentOn.end() ? path : sent->second;
}

void RememberIfNotFound(Run& run, const FetchResult& result) {
    if (result.status == FetchStatus::Failed && result.exitCode == pullpage::kExitNotFound)
        run.notFound.insert(result.data.path);
}

// True, with a line of its own, for an object this run was told earlier
// is not there. It counts as failed again: the page that names it still
// misses it, and the run's totals stay what asking again would give.
bool NotFoundEarlier(Run& run, const std::string& path, ObjectKind kind) {
    if (path.empty() || run.notFound.count(path) == 0) return false;
    if (kind == ObjectKind::Picture) SelectLogPanelBottom();
    ShowAndLog(run.log, std::string(kind == ObjectKind::Picture ? "GetPic" : "GetDoc") +
                            ": Object " + path + " was not found earlier in this run.");
    ++run.counters.ObjectsFailed;
    return true;
}

// The frames of a frameset page, as its links give them.
std::vector<std::string> FramesOf(Run& run, const std::string& file, const std::string& path) {
    return ExtractFrameRefs(ReadDocument(file), path, run.config.DoNotGet, SiteRobots(run),
                            RunSiteRefs(run.config))
        .refs.paths;
}

// A document as ProcessDocument takes it, but for the frames of a
// last-level frameset, which it gives to be got next.
struct Expanded {
    RefList links;
    std::vector<std::string> frames;
    Stop stop;
};

Expanded Stopped(Stop stop) { return Expanded{{}, {}, stop}; }

Expanded ExpandDocument(Run& run, const std::string& server, const std::string& path,
                        const std::string& localPath, DocumentRole role, PendingKey pending,
                        int levelsLeft, Expansions& expansions) {
    if (const Stop stop = HaltCheck(run, pending)) return Stopped(stop);
    if (role == DocumentRole::Linked && NotFoundEarlier(run, path, ObjectKind::Document))
        return Expanded{};
    const FetchResult document = FetchDocument(run, path, role);
    if (document.status == FetchStatus::Stopped) return Stopped(StopAsked(run));
    RememberIfNotFound(run, document);
    const bool fetched = TakeFetched(run, document, ObjectKind::Document);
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
    if (role == DocumentRole::Linked && run.config.anyDocument) {
        FetchResult copy = document;
        if (!fetched) copy.file = source;
        if (!FetchedIsDocument(copy)) {
            if (fetched) PlaceDoc(run, document);
            return Expanded{};
        }
    }
    // Relative references start where the document finally came from.
    const std::string base = BaseOf(run, document, path, fetched);
    if (run.config.convert) NoteConvertible(run, path, base, Convertible::Page);
    const Requisites requisites = run.config.requisites ? Requisites::On : Requisites::Off;
    RefList links = ScanDocRefs(run.log, source, base, run.config.DoNotGet, SiteRobots(run),
                                requisites, RunSiteRefs(run.config));
    AheadLinks(run, server, localPath, links,
               levelsLeft > 0 ? LinksToFollow(run, links.Count()) : 0, levelsLeft, expansions);
    RefList pictures =
        ScanPicRefs(run.log, source, base, run.config.DoNotGet, run.config.pictureExts,
                    SiteRobots(run), requisites, RunSiteRefs(run.config));
    // Read before the placing moves the fetched file away.
    std::vector<std::string> frames = levelsLeft == 0 && requisites == Requisites::On
                                          ? FramesOf(run, source, base)
                                          : std::vector<std::string>{};
    const Pictures got = GetPics(run, server, localPath, pictures);
    // What a stopped picture loop fetched waits unplaced for the end's
    // clean-up, and so does its document: nothing of it is recorded.
    if (got.stop) return Stopped(got.stop);
    PlaceDoc(run, document);
    PlacePics(run, got.fetched);
    if (const Stop stop = StopAsked(run)) return Stopped(stop);
    return Expanded{std::move(links), std::move(frames), std::nullopt};
}

// A browser shows the frames of a page with the page: at the last level,
// where its links are not followed, they are still got with their
// pictures (and their own frames, depth first), but their links are not
// followed either. A frame expanded before in this run is not got again,
// so frames naming each other end; the walk keeps its own stack, so no
// chain of framesets can exhaust the thread's.
Stop ShowFrames(Run& run, const std::string& server, const std::string& localPath,
                const std::vector<std::string>& frames, Expansions& expansions) {
    std::vector<std::string> waiting(frames.rbegin(), frames.rend());
    while (!waiting.empty()) {
        const std::string frame = std::move(waiting.back());
        waiting.pop_back();
        if (expansions.count(frame) != 0) continue;
        const Expanded inner = ExpandDocument(run, server, frame, localPath, DocumentRole::Linked,
                                              PendingKey::None, 0, expansions);
        if (inner.stop) return inner.stop;
        waiting.insert(waiting.end(), inner.frames.rbegin(), inner.frames.rend());
    }
    return std::nullopt;
}

}  // namespace

Processed ProcessDocument(Run& run, const std::string& server, const std::string& path,
                          const std::string& localPath, DocumentRole role, PendingKey pending,
                          int levelsLeft, Expansions& expansions) {
    Expanded document =
        ExpandDocument(run, server, path, localPath, role, pending, levelsLeft, expansions);
    if (document.stop) return Processed{{}, document.stop};
    const Stop stop = ShowFrames(run, server, localPath, document.frames, expansions);
    return Processed{stop ? RefList{} : std::move(document.links), stop};
}

Pictures GetPics(Run& run, const std::string& server, const std::string& localPath,
                 RefList& pictures) {
    int n = pictures.Count();
    if (n > run.config.MaxNrPics) {
        const std::optional<int> kept =
            LimitQuestion(run, pictures, n, run.config.MaxNrPics, "pics", run.config.answMaxPics);
        if (!kept) return Pictures{{}, StopAsked(run)};
        n = *kept;
    }
    // Every path the list has named, emptied ones too, so that stylesheets
    // naming each other (or what the list has dropped) add nothing twice.
    std::unordered_set<std::string> named;
    if (run.config.requisites) named.insert(pictures.paths.begin(), pictures.paths.end());
    AheadPictures(run, server, localPath, pictures, n);
    std::vector<FetchResult> got;
    for (int i = 1; i <= n; ++i) {
        std::string& path = pictures.paths[i - 1];
        // A picture named twice is fetched once; it is recorded only when
        // placed, so the database cannot tell yet.
        const bool twice = run.config.UseDBasePics && !path.empty() &&
                           std::any_of(got.begin(), got.end(), [&path](const FetchResult& r) {
                               return r.data.path == path;
                           });
        FetchResult picture = twice ? AlreadyHere(run, path)
                              : NotFoundEarlier(run, path, ObjectKind::Picture)
                                  ? FetchResult{}
                                  : FetchPicture(run, path, i);
        RememberIfNotFound(run, picture);
        const std::string sheet =
            run.config.requisites && pictures.IsStylesheet(path) ? path : std::string();
        const std::string sheetFile = sheet.empty() ? "" : StylesheetText(picture, localPath);
        if (run.config.convert && !sheetFile.empty())
            NoteConvertible(run, sheet, sheet, Convertible::Stylesheet);
        if (TakeFetched(run, picture, ObjectKind::Picture)) {
            got.push_back(std::move(picture));
        } else {
            path.clear();
        }
        if (picture.status == FetchStatus::Stopped) return Pictures{std::move(got), StopAsked(run)};
        if (!sheetFile.empty()) {
            const int before = n;
            const std::optional<int> more =
                FollowStylesheet(run, pictures, n, sheet, sheetFile, named);
            if (!more) return Pictures{std::move(got), StopAsked(run)};
            n = *more;
            if (n > before) AheadPictures(run, server, localPath, pictures, n);
        }
        const AfterPicture next = QuitPictures(run);
        if (next == AfterPicture::Stop) return Pictures{std::move(got), StopAfterPictures(run)};
        if (next == AfterPicture::QuitDocument) {
            for (int k = i; k < n; ++k) pictures.paths[k].clear();
            break;
        }
    }
    EndOfPictures(run);
    return Pictures{std::move(got), std::nullopt};
}

Stop FollowLinks(Run& run, const std::string& server, const std::string& localPath, RefList links,
                 Expansions& expansions) {
    // The walk of the recursive form, step for step: entering a level
    // raises the recursion level, and the caller lowers it again once
    // the level it entered is done (or returned at once).
    RunCounters& counters = run.counters;
    std::vector<LinkFrame> stack;
    if (!EnterLinks(run, stack, std::move(links))) return StopAsked(run);
    while (!stack.empty()) {
        LinkFrame& frame = stack.back();
        if (frame.i >= frame.n) {
            stack.pop_back();
            if (!stack.empty()) --counters.RecursionLevel;
            continue;
        }
        int i = ++frame.i;
        AnnounceWalk(run, server, localPath, stack, expansions);
        ShowProgress(run, i, frame.n);
        const std::string path = frame.links.paths[i - 1];
        Processed own =
            ProcessDocument(run, server, path, localPath, DocumentRole::Linked, PendingKey::None,
                            run.config.RecDepth - counters.RecursionLevel, expansions);
        if (own.stop) return own.stop;
        if (!EnterLinks(run, stack, std::move(own.links))) {
            if (const Stop stop = StopAsked(run)) return stop;
            --counters.RecursionLevel;
        }
    }
    return std::nullopt;
}

Stop CrawlSite(Run& run, PendingKey pending) {
    const RunConfig& config = run.config;
    // The fetcher writes into LocalPath, so a new site's folder is made
    // before the first fetch.
    if (const int error = MakeLocalPath(run.log, config.LocalPath); error != 0) return error;
    if (config.robots) {
        // The halt question comes before the first request, robots.txt too.
        if (const Stop stop = HaltCheck(run, pending)) return stop;
        pending = PendingKey::None;
        ReadSiteRobots(run);
        if (const Stop stop = StopAsked(run)) return stop;
    }
    Expansions expansions;
    Processed start = ProcessDocument(run, config.server, config.RemPath, config.LocalPath,
                                      DocumentRole::Start, pending, config.RecDepth, expansions);
    if (start.stop || config.RecDepth == 0) return start.stop;
    return FollowLinks(run, config.server, config.LocalPath, std::move(start.links), expansions);
}

}  // namespace trawler

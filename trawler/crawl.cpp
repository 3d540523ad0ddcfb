// The crawl driver.
#include "trawler/crawl.h"

#include <algorithm>
#include <cctype>

#include "common/routines.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "trawler/fetch.h"
#include "trawler/panels.h"
#include "trawler/run.h"
#include "trawler/state.h"

namespace trawler {
namespace {

// One level of the link walk: the list it walks, how many of its links
// are to be followed, and the last one started.
struct LinkFrame {
    RefList links;
    int n = 0;
    int i = 0;
};

int Percent(int i, int n) { return static_cast<int>(static_cast<int64_t>(i) * 100 / n); }

// Asked when a document holds more links (pictures) than allowed; gives
// the number of entries to go through.
int LimitQuestion(RefList& list, int n, int allowed, const std::string& what, char unattendedAnswer) {
    SetStatusCaption(con::LightRed, "QUESTION");
    SelectStatusPanelBottom();
    con::TextColor(con::Yellow);
    con::WriteLn("I shall get " + std::to_string(n) + " " + what + ", but you allowed me to get just " +
                 std::to_string(allowed) + ".");
    con::WriteLn("(G)et only " + std::to_string(allowed) + " " + what + ", get (a)ll " + what +
                 " or (q)uit this loop?");
    run.LastKey = run.unattended ? unattendedAnswer : common::WaitKey();
    switch (std::toupper(static_cast<unsigned char>(run.LastKey))) {
    case 'G': {
        int keep = std::max(allowed, 0);
        for (int k = keep + 1; k <= n; ++k) list[k].clear();
        n = keep;
        break;
    }
    case 'Q':
        for (int k = 1; k <= n; ++k) list[k].clear();
        n = 0;
        break;
    case 'A':
        con::WriteLn("okay, on your own risk...");
        break;
    default:
        break;
    }
    con::TextColor(con::White);
    run.LastKey = ' ';
    SetStatusCaption(con::LightBlue, "");
    SelectLogPanelBottom();
    return n;
}

// Entering one level of the walk (the first steps of a link-following
// step); false when the level lies below RecDepth.
bool EnterLinks(std::vector<LinkFrame>& stack, RefList links) {
    ++run.RecursionLevel;
    if (run.RecursionLevel > run.RecDepth) return false;
    int n = std::min<int>(RefCount(links), static_cast<int>(links.size()) - 1);
    if (n > 0) {
        SelectStatusPanelBottom();
        con::WriteLn("Recursion depth: " + std::to_string(run.RecursionLevel));
        con::WriteLn("Nr. of objects to get: " + links[0]);
        SelectLogPanelBottom();
    }
    if (n > run.MaxNrLinks) n = LimitQuestion(links, n, run.MaxNrLinks, "links", run.answMaxLinks);
    stack.push_back(LinkFrame{std::move(links), n, 0});
    return true;
}

void ShowProgress(int i, int n) {
    if (run.RecursionLevel == 1) {
        SelectProgressPanel();
        con::WriteLn("Total: " + std::to_string(Percent(i, n)) + "%");
        SelectLogPanelBottom();
    } else if (run.RecursionLevel == 2) {
        SelectProgressPanel();
        con::GotoXY(1, 2);
        con::WriteLn(std::string(11, ' '));
        con::GotoXY(1, 2);
        con::WriteLn("Part.: " + std::to_string(Percent(i, n)) + "%");
        SelectLogPanelBottom();
    }
}

// The quit check after each picture: true when the rest of the document's
// pictures are to be left out.
bool QuitPictures() {
    if (KeyWaiting()) run.LastKey = kbd::ReadKey();
    if (run.LastKey != 'q') return false;
    SelectStatusPanelBottom();
    common::WriteLnColor(con::LightRed, "you can (h)alt the program, (q)uit this document or go on.");
    run.LastKey = common::WaitKey();
    if (run.LastKey == 'h' || run.LastKey == 'H') EndRun();
    bool quit = run.LastKey == 'q' || run.LastKey == 'Q';
    run.LastKey = ' ';
    SelectLogPanelBottom();
    return quit;
}

}  // namespace

void ProcessDocument(const std::string& server, const std::string& path,
                     const std::string& localPath, RefList& links) {
    ObjectRecord document;
    if (!GetDoc(server, path, localPath, document)) return;
    const std::string tmp = TmpDocFile(localPath);
    ScanDocRefs(tmp, path, links);
    RefList pictures;
    ScanPicRefs(tmp, path, pictures);
    std::vector<int> slots;
    GetPics(server, localPath, pictures, slots);
    PlaceDoc(localPath, path, document.slot);
    PlacePics(localPath, pictures, slots);
}

void GetPics(const std::string& server, const std::string& localPath, RefList& pictures,
             std::vector<int>& slots) {
    int n = std::min<int>(RefCount(pictures), static_cast<int>(pictures.size()) - 1);
    if (n > run.MaxNrPics) n = LimitQuestion(pictures, n, run.MaxNrPics, "pics", run.answMaxPics);
    slots.assign(pictures.size(), 0);
    for (int i = 1; i <= n; ++i) {
        ObjectRecord picture;
        if (GetPic(server, pictures[i], localPath, i, picture)) {
            slots[i] = picture.slot;
        } else {
            pictures[i].clear();
        }
        if (QuitPictures()) {
            for (int k = i + 1; k <= n; ++k) pictures[k].clear();
            break;
        }
    }
}

void FollowLinks(const std::string& server, const std::string& localPath, RefList links) {
    // The walk of the recursive form, step for step: entering a level
    // raises the recursion level, and the caller lowers it again once
    // the level it entered is done (or returned at once).
    std::vector<LinkFrame> stack;
    if (!EnterLinks(stack, std::move(links))) return;
    while (!stack.empty()) {
        LinkFrame& frame = stack.back();
        if (frame.i >= frame.n) {
            stack.pop_back();
            if (!stack.empty()) --run.RecursionLevel;
            continue;
        }
        int i = ++frame.i;
        ShowProgress(i, frame.n);
        std::string path = frame.links[i];
        RefList own = EmptyRefList();
        ProcessDocument(server, path, localPath, own);
        if (!EnterLinks(stack, std::move(own))) --run.RecursionLevel;
    }
}

void CrawlSite() {
    // The fetcher writes into LocalPath, so a new site's folder is made
    // before the first fetch.
    common::MakeDirs("/", run.LocalPath.substr(run.LocalPath.find_first_not_of('/')));
    bool useDBaseHTML = run.UseDBaseHTML;
    run.UseDBaseHTML = false;
    RefList links = EmptyRefList();
    ProcessDocument(run.server, run.RemPath, run.LocalPath, links);
    run.UseDBaseHTML = useDBaseHTML;
    if (run.RecDepth > 0) FollowLinks(run.server, run.LocalPath, std::move(links));
}

}  // namespace trawler

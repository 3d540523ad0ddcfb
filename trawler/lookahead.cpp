// Fetches running ahead of the crawl on worker threads, and the foresight
// of the walk that tells them what to fetch.
#include "trawler/lookahead.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stop_token>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "platform/files.h"
#include "platform/launch.h"
#include "platform/lifecycle.h"
#include "platform/signals.h"
#include "pullpage/transfer.h"
#include "trawler/builtin.h"
#include "trawler/fetch.h"
#include "trawler/fetcher.h"
#include "trawler/pacing.h"
#include "trawler/scanreport.h"
#include "trawler/state.h"
#include "trawler/stylesheet.h"
#include "trawler/update.h"
#include "trawler/writefail.h"

namespace trawler {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kTempHead = "#ahead", kTempTail = ".tmp";
// The window, in results (running or waiting for their turn) per
// connection: how far along the walk the fetches run ahead.
constexpr int kKeptPerConnection = 3;
// Documents of its stack the walk announces, per result kept: many of
// them may be here already and cost the foresight a look only.
constexpr int kAnnouncedPerKept = 4;
// Objects the foresight looks at per result kept, at most: a walk over
// objects that are all here already stays cheap to foresee.
constexpr int kLooksPerKept = 16;

// What the walk does with an object fetched ahead once it is here.
enum class Kind {
    Picture,     // nothing: placed as it came
    Document,    // reads its links and pictures
    Stylesheet,  // adds what it names to the picture loop
};

struct Planned {
    std::string path;
    Kind kind;
};

// What a document or stylesheet fetched ahead names, read by its worker
// as soon as it arrived, with the scans and settings the crawl uses.
struct Reading {
    bool ok = false;        // the fetch ended well, and what follows is read from it
    bool notFound = false;  // the server said it is not there
    // Read as a document by the crawl when fetched; and when read again
    // from its mirror copy (with DOCUMENTS any, that copy is judged by its
    // name and beginning, the answer by its media type).
    bool document = false;
    bool copyIsDocument = false;
    RefList links, pictures;
    std::vector<std::string> frames;
    bool sheet = false;  // read as a stylesheet: `sheetRefs` holds what it names
    RefList sheetRefs;
};

// One fetch started ahead and not taken yet.
struct Entry {
    std::string file;
    bool done = false;
    bool dropped = false;  // nobody takes it: deleted once done
    FetcherOutcome outcome;
    std::vector<std::string> lines;
};

// Where the crawl said it is.
struct Cursor {
    std::string document;  // the walk's document at hand ("" at the start document)
    int levelsLeft = 0;
    std::vector<AheadLevel> rest;  // of the walk's stack, deepest level first
    bool inside = false;           // the document is expanded: its links are announced
    bool linksKnown = false;       // which links the walk follows is known
    std::vector<std::string> links;
    RefList pictures;  // of the picture loop under way
    bool picturesOver = true;
};

}  // namespace

struct Ahead {
    ~Ahead();
    Run* run = nullptr;  // the run's, for its whole length
    std::mutex mutex;
    // The workers wait for something to fetch and room to keep it, and
    // out the pause between requests (which only a stop ends); the crawl
    // waits for results, readings and the workers' end.
    std::condition_variable_any wanted, pause;
    std::condition_variable arrived;
    std::string server;
    std::string localPath;
    // The window: how far along the walk fetches run ahead, in results
    // kept. Results fetched before the walk learnt of nearer objects may
    // lie beyond it, so up to `most` are kept, which leaves the nearer
    // ones room to start.
    size_t keep = 0;
    size_t most = 0;

    // Shared with the workers, under `mutex`.
    std::deque<Planned> plan;  // what to fetch next, in the walk's order
    std::unordered_map<std::string, Entry> entries;
    // What became of each path met: fetched ahead or by the crawl itself
    // (claimed), its turn had by the crawl (turned). One map for both: on
    // a large site it holds every path of the run.
    std::unordered_map<std::string, unsigned char> marks;
    std::unordered_map<std::string, Reading> readings;
    bool fresh = false;                    // a reading came in since the walk was last foreseen
    const std::string* awaited = nullptr;  // the result the crawl waits for
    int names = 0;
    int working = 0;  // workers not yet ended
    bool stopping = false;

    // The crawl's thread only.
    Cursor cursor;
    const ExpandedLevels* expanded = nullptr;
    // Documents whose turn the crawl had, with a reading still kept: let go
    // once the walk moved on (AheadWalk). A passed document met again is
    // foreseen as one not read yet, so no reading stays for the whole run.
    std::vector<std::string> passed;
    // What the database answered (WouldFetch), per kind of object.
    std::unordered_map<std::string, bool> documentVerdicts, pictureVerdicts;
    std::vector<std::string> announcedPictures;  // to drop once their loop is over
    bool planCut = false;  // the foresight stopped at the window, not at what it knows
    bool moved = false;    // the crawl took a result since: the window reaches further
    std::vector<std::jthread> workers;
};

namespace {

constexpr unsigned char kClaimed = 1, kTurned = 2;

bool Marked(const Ahead& a, const std::string& path, unsigned char mark) {
    auto it = a.marks.find(path);
    return it != a.marks.end() && (it->second & mark) != 0;
}

// True when the mark is new.
bool Mark(Ahead& a, const std::string& path, unsigned char mark) {
    unsigned char& marks = a.marks[path];
    const bool added = (marks & mark) == 0;
    marks |= mark;
    return added;
}

// The crawl's turn for `path` came: nothing foreseen asks the database
// about it again, and its reading goes once the walk moved on.
void Turned(Ahead& a, const std::string& path) {
    Mark(a, path, kTurned | kClaimed);
    a.documentVerdicts.erase(path);
    a.pictureVerdicts.erase(path);
    if (auto it = a.readings.find(path); it != a.readings.end() && !it->second.sheet)
        a.passed.push_back(path);
}

Ahead* Running(Run& run) { return run.ahead.get(); }

// The worker's reading of a document or stylesheet fetched ahead, done
// outside the lock: `landed` when the fetch ended well and its file stands
// there, `bytes` its contents.
Reading Read(const Run& run, const Planned& planned, const FetcherOutcome& outcome, bool landed,
             const std::string& bytes) {
    Reading r;
    r.ok = landed;
    r.notFound = outcome.error == 0 && outcome.exitCode == pullpage::kExitNotFound;
    if (!r.ok) return r;
    const RunConfig& config = run.config;
    if (planned.kind == Kind::Stylesheet) {
        r.sheet = true;
        r.sheetRefs = ExtractCssRefs(bytes, planned.path, config.DoNotGet, SiteRobots(run),
                                     RunSiteRefs(config).ownServer)
                          .refs;
        return r;
    }
    // Enough for the blanks a page may begin with and its first tag, as
    // the crawl's own look at an answer.
    constexpr size_t kHead = 1024;
    const std::string_view head = std::string_view(bytes).substr(0, kHead);
    r.document = !config.anyDocument || AnswerIsDocument(outcome.contentType, planned.path, head);
    r.copyIsDocument = !config.anyDocument || AnswerIsDocument("", planned.path, head);
    if (!r.document && !r.copyIsDocument) return r;
    FetchResult answer;
    answer.finalUrl = outcome.finalUrl;
    const std::string base = ScanBase(answer, planned.path);
    const Requisites requisites = config.requisites ? Requisites::On : Requisites::Off;
    const SiteRefs site = RunSiteRefs(config);
    r.links = ExtractDocRefs(bytes, base, config.DoNotGet, SiteRobots(run), requisites, site).refs;
    r.pictures = ExtractPicRefs(bytes, base, config.DoNotGet, config.pictureExts, SiteRobots(run),
                                requisites, site)
                     .refs;
    if (config.requisites)
        r.frames = ExtractFrameRefs(bytes, base, config.DoNotGet, SiteRobots(run), site).refs.paths;
    return r;
}

// The walk as the crawl will make it from where it said it is, as far as
// the objects fetched ahead tell: every object it will fetch that nobody
// fetched yet, in its order, up to the window. Where it cannot tell (a
// document not read yet, a database answer not asked yet, a user's
// answer), it passes over what the walk would meet there; all it meets
// after that is met by the walk all the same, at no lesser depth, so
// nothing it plans goes unasked for. Runs on the crawl's thread under the
// lock.
class Foresight {
  public:
    explicit Foresight(Ahead& a) : a_(a), looks_(static_cast<int>(a.keep) * kLooksPerKept) {}

    void Run();

    std::deque<Planned> plan;
    // Met and not known to the database answers yet: asked before the
    // foresight is made again.
    std::vector<std::string> unknownDocuments, unknownPictures;
    bool cut = false;  // stopped at the window

  private:
    enum class Meets { Fetch, Here, Unknown };
    struct Documents {
        const std::vector<std::string>* paths;
        size_t next, end;
        int levelsLeft;
        bool frames;  // shown frames: passed over when expanded before
    };

    bool Full() {
        if (slots_ >= a_.keep || looks_ <= 0) cut = true;
        return cut;
    }
    const Reading* ReadingOf(const std::string& path, Kind kind) const {
        auto it = a_.readings.find(path);
        if (it == a_.readings.end()) return nullptr;
        const bool sheet = kind == Kind::Stylesheet;
        return it->second.sheet == sheet || !it->second.ok ? &it->second : nullptr;
    }
    // The most levels the document was expanded with, in the run so far
    // and in this foresight; -1 for none.
    int Levels(const std::string& path) const {
        int levels = -1;
        if (a_.expanded != nullptr)
            if (auto it = a_.expanded->find(path); it != a_.expanded->end()) levels = it->second;
        if (auto it = seenLevels_.find(path); it != seenLevels_.end())
            levels = std::max(levels, it->second);
        return levels;
    }
    // What the walk meets there is not known: taken as expanded with
    // `levelsLeft`, so that no later meeting is foreseen to expand it
    // with fewer.
    void Expanded(const std::string& path, int levelsLeft) {
        auto [it, added] = seenLevels_.try_emplace(path, levelsLeft);
        if (!added) it->second = std::max(it->second, levelsLeft);
    }
    void Plan(const std::string& path, Kind kind) {
        plan.push_back(Planned{path, kind});
        ++slots_;
    }

    void MeetDocument(const std::string& path, int levelsLeft, bool frame, bool atHand);
    void Expand(const std::string& path, int levelsLeft, const Reading& reading);
    bool MeetPicture(const std::string& path, Kind kind);
    void Pictures(const RefList& list, int n, bool sheetsForeseen);

    Ahead& a_;
    size_t slots_ = 0;  // results planned or running that the walk meets
    int looks_;
    std::vector<Documents> stack_;
    std::unordered_map<std::string, int> seenLevels_;
    std::unordered_set<std::string> seenDocuments_, seenPictures_;
};

void Foresight::Run() {
    Cursor& c = a_.cursor;
    for (auto level = c.rest.rbegin(); level != c.rest.rend(); ++level)
        stack_.push_back(
            Documents{&level->documents, 0, level->documents.size(), level->levelsLeft, false});
    if (!c.inside) {
        MeetDocument(c.document, c.levelsLeft, false, true);
    } else {
        if (c.levelsLeft > 0 && c.linksKnown)
            stack_.push_back(Documents{&c.links, 0, c.links.size(), c.levelsLeft - 1, false});
        const Reading* reading = ReadingOf(c.document, Kind::Document);
        if (c.levelsLeft == 0 && a_.run->config.requisites && reading != nullptr && reading->ok)
            stack_.push_back(Documents{&reading->frames, 0, reading->frames.size(), 0, true});
        // The crawl announces the loop again when a stylesheet adds to it.
        if (!c.picturesOver) Pictures(c.pictures, c.pictures.Count(), false);
    }
    while (!stack_.empty() && !Full()) {
        Documents& top = stack_.back();
        if (top.next >= top.end) {
            stack_.pop_back();
            continue;
        }
        const Documents at = top;
        ++top.next;
        MeetDocument((*at.paths)[at.next], at.levelsLeft, at.frames, false);
    }
}

void Foresight::MeetDocument(const std::string& path, int levelsLeft, bool frame, bool atHand) {
    if (path.empty()) return;
    --looks_;
    const int before = Levels(path);
    // A frame expanded before is not got again.
    if (frame && before >= 0) return;
    const bool first = seenDocuments_.insert(path).second && !Marked(a_, path, kTurned);
    const bool running = a_.entries.count(path) != 0;
    Meets meets = Meets::Here;
    if (!a_.run->config.UseDBaseHTML) {
        meets = Meets::Fetch;  // wherever it is met
    } else if (first && running) {
        meets = Meets::Fetch;
    } else if (first && Marked(a_, path, kClaimed)) {
        meets = Meets::Unknown;  // its fetch ahead was given up: the crawl fetches it
    } else if (first) {
        auto verdict = a_.documentVerdicts.find(path);
        if (verdict == a_.documentVerdicts.end()) {
            unknownDocuments.push_back(path);
            meets = Meets::Unknown;
        } else {
            meets = verdict->second ? Meets::Fetch : Meets::Here;
        }
    }
    if (first && running) ++slots_;
    // The document at hand is the crawl's to fetch now.
    if (first && meets == Meets::Fetch && !running && !atHand && !Marked(a_, path, kClaimed))
        Plan(path, Kind::Document);

    const Reading* reading = ReadingOf(path, Kind::Document);
    if (meets == Meets::Fetch) {
        if (reading == nullptr) return Expanded(path, levelsLeft);
        // Failed, or no document: nothing below it.
        if (!reading->ok || !reading->document) return;
        // With UPDATE on, an answer that is the mirror's copy counts as
        // here already.
        if (a_.run->config.update && before >= levelsLeft) return;
        return Expand(path, levelsLeft, *reading);
    }
    if (meets == Meets::Here && before >= levelsLeft) return;
    // Read again from its mirror copy, which holds what was fetched ahead.
    if (meets == Meets::Here && reading != nullptr && reading->ok && reading->copyIsDocument)
        return Expand(path, levelsLeft, *reading);
    Expanded(path, levelsLeft);
}

void Foresight::Expand(const std::string& path, int levelsLeft, const Reading& reading) {
    Expanded(path, levelsLeft);
    const RunConfig& config = a_.run->config;
    const int pictures = reading.pictures.Count();
    const int kept = EntriesKept(a_.run->config, pictures, config.MaxNrPics, config.answMaxPics);
    // A user's answer may drop any of them; none beyond the allowance is
    // fetched before it.
    Pictures(reading.pictures, kept >= 0 ? kept : std::min(std::max(config.MaxNrPics, 0), pictures),
             kept >= 0);
    if (levelsLeft > 0) {
        const int followed = EntriesKept(a_.run->config, reading.links.Count(), config.MaxNrLinks,
                                         config.answMaxLinks);
        if (followed > 0)
            stack_.push_back(Documents{&reading.links.paths, 0, static_cast<size_t>(followed),
                                       levelsLeft - 1, false});
    } else if (config.requisites && !reading.frames.empty()) {
        stack_.push_back(Documents{&reading.frames, 0, reading.frames.size(), 0, true});
    }
}

// True when this meeting of the picture is the crawl's first from now on.
bool Foresight::MeetPicture(const std::string& path, Kind kind) {
    if (path.empty()) return false;
    --looks_;
    if (!seenPictures_.insert(path).second || Marked(a_, path, kTurned)) return false;
    if (a_.entries.count(path) != 0) {
        ++slots_;
    } else if (!Marked(a_, path, kClaimed)) {
        auto verdict = a_.pictureVerdicts.find(path);
        if (verdict == a_.pictureVerdicts.end())
            unknownPictures.push_back(path);
        else if (verdict->second)
            Plan(path, kind);
    }
    return true;
}

// The picture loop over the first `n` entries of `list`, with what its
// stylesheets add when `sheetsForeseen` (as the crawl's GetPics and
// FollowStylesheet do it).
void Foresight::Pictures(const RefList& list, int n, bool sheetsForeseen) {
    const bool requisites = a_.run->config.requisites;
    const int maxPics = a_.run->config.MaxNrPics;
    const RefList* pictures = &list;
    RefList grown;  // `list` with what stylesheets added, once they add
    std::unordered_set<std::string> named;
    for (int i = 0; i < n && !Full(); ++i) {
        const std::string path = pictures->paths[i];
        const bool isSheet = requisites && pictures->IsStylesheet(path);
        const bool first = MeetPicture(path, isSheet ? Kind::Stylesheet : Kind::Picture);
        if (!isSheet || !sheetsForeseen) continue;
        const Reading* sheet = ReadingOf(path, Kind::Stylesheet);
        // Unknown: its additions, and the allowance left after them.
        if (sheet == nullptr || (!sheet->ok && !first && !sheet->notFound)) {
            sheetsForeseen = false;
            continue;
        }
        if (!sheet->ok) continue;
        if (pictures == &list) {
            grown = list;
            pictures = &grown;
            // The crawl's named paths: the list as the picture question
            // left it.
            named.insert(list.paths.begin(), list.paths.begin() + n);
            if (n < list.Count()) named.insert(std::string());
        }
        RefList more;
        for (const std::string& found : sheet->sheetRefs.paths) {
            if (!named.insert(found).second) continue;
            if (sheet->sheetRefs.stylesheets.count(found) != 0) grown.stylesheets.insert(found);
            more.paths.push_back(found);
        }
        int k = more.Count();
        if (k == 0) continue;
        if (n + k > maxPics) {
            k = EntriesKept(a_.run->config, k, std::max(maxPics - n, 0),
                            a_.run->config.answMaxPics);
            if (k < 0) {
                k = std::max(maxPics - n, 0);
                sheetsForeseen = false;
            }
        }
        grown.paths.resize(static_cast<size_t>(n));
        grown.paths.insert(grown.paths.end(), more.paths.begin(), more.paths.end());
        n += k;
    }
}

// The database's answers for what the foresight met, asked on the
// crawl's thread without the lock: a failed read may end the run.
void AskDatabase(Ahead& a, const std::vector<std::string>& documents,
                 const std::vector<std::string>& pictures) {
    for (const std::string& path : documents)
        if (!a.documentVerdicts.count(path))
            a.documentVerdicts[path] = WouldFetch(*a.run, path, ObjectKind::Document);
    for (const std::string& path : pictures)
        if (!a.pictureVerdicts.count(path))
            a.pictureVerdicts[path] = WouldFetch(*a.run, path, ObjectKind::Picture);
}

// Makes the plan anew from what is known now. Each round publishes its
// plan for the workers before the database is asked about what it met.
void Foresee(Ahead& a, std::unique_lock<std::mutex>& lock) {
    while (!a.stopping) {
        a.fresh = a.moved = false;
        Foresight sight(a);
        sight.Run();
        a.plan = std::move(sight.plan);
        a.planCut = sight.cut;
        // As many workers as there is to fetch; a woken one that finds no
        // room goes back to wait.
        for (size_t i = 0; i < std::min(a.plan.size(), a.workers.size()); ++i)
            a.wanted.notify_one();
        if (sight.unknownDocuments.empty() && sight.unknownPictures.empty()) return;
        lock.unlock();
        AskDatabase(a, sight.unknownDocuments, sight.unknownPictures);
        lock.lock();
    }
}

// Deletes the entry's file and the entry, or marks it for its worker.
void Drop(Ahead& a, std::unordered_map<std::string, Entry>::iterator it) {
    if (!it->second.done) {
        it->second.dropped = true;
        return;
    }
    platform::DeleteFile(it->second.file);
    a.entries.erase(it);
    a.wanted.notify_one();
}

void Work(Ahead& a, std::stop_token stop) {
    std::unique_lock lock(a.mutex);
    for (;;) {
        // After a failed write no fetch starts; the run's end stops the
        // workers.
        a.wanted.wait(lock, stop, [&a] {
            return !a.run->failedWrites.Any() && a.entries.size() < a.most && !a.plan.empty();
        });
        if (stop.stop_requested()) break;
        const Planned planned = std::move(a.plan.front());
        a.plan.pop_front();
        const std::string& path = planned.path;
        if (!Mark(a, path, kClaimed)) continue;
        const std::string file = a.localPath + "/" + std::string(kTempHead) +
                                 std::to_string(++a.names) + std::string(kTempTail);
        a.entries[path].file = file;
        // The pause between requests is waited out here, but a stop
        // need not wait for it.
        a.pause.wait_until(lock, stop, TakeRequestTurn(*a.run), [] { return false; });
        if (stop.stop_requested()) {
            a.entries.erase(path);
            break;
        }
        if (a.entries.at(path).dropped) {  // given up while it waited for its turn
            a.entries.erase(path);
            continue;
        }
        lock.unlock();
        platform::DeleteFile(file);  // a file of an earlier run never passes for this fetch
        std::vector<std::string> lines;
        const FetcherOutcome outcome = RunConfiguredFetcher(
            *a.run, ObjectUrl(*a.run, path), file,
            [&lines](std::string_view line) { lines.emplace_back(line); },
            a.run->validators->NotedConditions(path));
        // The file is the worker's until the fetch is marked done: what a
        // document or stylesheet names is read from its bytes after that.
        const bool read = planned.kind != Kind::Picture;
        const bool landed =
            outcome.error == 0 && outcome.exitCode == 0 && platform::IsRegularFile(file);
        const std::string bytes = read && landed ? ReadDocument(file) : std::string();
        lock.lock();
        auto it = a.entries.find(path);
        if (stop.stop_requested() || it->second.dropped) {
            platform::DeleteFile(file);
            a.entries.erase(it);
            continue;
        }
        it->second.done = true;
        it->second.outcome = outcome;
        it->second.lines = std::move(lines);
        if (a.awaited != nullptr && *a.awaited == path) a.arrived.notify_all();
        if (!read) continue;
        lock.unlock();
        Reading reading = Read(*a.run, planned, outcome, landed, bytes);
        lock.lock();
        // Read after the crawl took it: let go with the others it passed.
        if (!reading.sheet && Marked(a, path, kTurned)) a.passed.push_back(path);
        a.readings[path] = std::move(reading);
        a.fresh = true;
        if (a.awaited != nullptr) a.arrived.notify_all();
    }
    --a.working;
    a.arrived.notify_all();
}

// Made on the first announcement; the run's for the rest of it.
Ahead* Start(Run& run, const std::string& server, const std::string& localPath) {
    if (run.ahead != nullptr) return run.ahead->stopping ? nullptr : run.ahead.get();
    const int connections = run.config.connections;
    if (connections <= 1) return nullptr;
    run.ahead.reset(new Ahead);
    Ahead* a = run.ahead.get();
    a->run = &run;
    a->server = server;
    a->localPath = localPath;
    a->keep = static_cast<size_t>(connections) * kKeptPerConnection;
    a->most = 2 * a->keep;
    a->working = connections;
    for (int i = 0; i < connections; ++i)
        a->workers.emplace_back([a](std::stop_token stop) { Work(*a, stop); });
    // A signal ends the crawl's wait for a result.
    platform::SetSignalWake([a] {
        std::lock_guard lock(a->mutex);
        a->arrived.notify_all();
    });
    return a;
}
}  // namespace

int EntriesKept(const RunConfig& config, int n, int allowed, char unattendedAnswer) {
    if (n <= allowed) return n;
    if (!config.unattended) return -1;
    switch (std::toupper(static_cast<unsigned char>(unattendedAnswer))) {
        case 'G':
            return std::max(allowed, 0);
        case 'Q':
            return 0;
        default:
            return n;
    }
}

int AheadWindow(const Run& run) {
    const int connections = run.config.connections;
    if (connections <= 1 || (run.ahead != nullptr && run.ahead->stopping)) return 0;
    return connections * kKeptPerConnection * kAnnouncedPerKept;
}

void AheadWalk(Run& run, const std::string& server, const std::string& localPath,
               const std::string& document, int levelsLeft, std::vector<AheadLevel> rest,
               const ExpandedLevels& expanded) {
    Ahead* a = Start(run, server, localPath);
    if (a == nullptr) return;
    std::unique_lock lock(a->mutex);
    a->expanded = &expanded;
    Cursor& c = a->cursor;
    // The documents the walk passed keep no reading; the one at hand keeps
    // its own until the walk moves on again.
    std::erase_if(a->passed, [a, &document](const std::string& path) {
        if (path == document) return false;
        a->readings.erase(path);
        return true;
    });
    c.document = document;
    c.levelsLeft = levelsLeft;
    c.rest = std::move(rest);
    c.inside = c.linksKnown = false;
    c.links.clear();
    c.pictures = RefList{};
    c.picturesOver = true;
    Foresee(*a, lock);
}

void AheadLinks(Run& run, const std::string& server, const std::string& localPath,
                const RefList& links, int followed, int levelsLeft,
                const ExpandedLevels& expanded) {
    Ahead* a = Start(run, server, localPath);
    if (a == nullptr) return;
    std::unique_lock lock(a->mutex);
    a->expanded = &expanded;
    Cursor& c = a->cursor;
    c.inside = true;
    c.levelsLeft = levelsLeft;
    c.linksKnown = followed >= 0;
    c.links.assign(links.paths.begin(),
                   links.paths.begin() + std::clamp(followed, 0, links.Count()));
    Foresee(*a, lock);
}

void AheadPictures(Run& run, const std::string& server, const std::string& localPath,
                   const RefList& pictures, int n) {
    Ahead* a = Start(run, server, localPath);
    if (a == nullptr) return;
    std::unique_lock lock(a->mutex);
    Cursor& c = a->cursor;
    c.inside = true;
    c.pictures.paths.assign(pictures.paths.begin(),
                            pictures.paths.begin() + std::clamp(n, 0, pictures.Count()));
    c.pictures.stylesheets = pictures.stylesheets;
    c.picturesOver = false;
    a->announcedPictures = c.pictures.paths;
    Foresee(*a, lock);
}

void EndOfPictures(Run& run) {
    Ahead* a = Running(run);
    if (a == nullptr) return;
    std::unique_lock lock(a->mutex);
    a->cursor.picturesOver = true;
    for (const std::string& path : a->announcedPictures)
        if (auto it = a->entries.find(path); it != a->entries.end()) Drop(*a, it);
    a->announcedPictures.clear();
}

std::optional<AheadFetch> TakeAhead(Run& run, const std::string& path) {
    Ahead* a = Running(run);
    if (a == nullptr) return std::nullopt;
    std::unique_lock lock(a->mutex);
    Turned(*a, path);
    auto it = a->entries.find(path);
    // A fetch given up earlier is no longer this turn's.
    if (it == a->entries.end() || it->second.dropped) return std::nullopt;
    // What the workers read while the crawl waits plans the next fetches,
    // and so does each result taken when the plan stopped at the window.
    auto foresee = [a] { return a->fresh || (a->moved && a->planCut); };
    struct Awaiting {
        Ahead& a;
        ~Awaiting() { a.awaited = nullptr; }
    } awaiting{*a};
    a->awaited = &path;
    while (!it->second.done) {
        if (foresee()) Foresee(*a, lock);
        a->arrived.wait(lock, [a, &path] {
            auto entry = a->entries.find(path);
            return entry == a->entries.end() || entry->second.done || a->fresh ||
                   platform::EndAsked() != 0;
        });
        // An end asked meanwhile: the crawl returns instead of waiting.
        if (platform::EndAsked() != 0) return std::nullopt;
        // Only the crawl itself removes it now, the end of the run too.
        it = a->entries.find(path);
        if (it == a->entries.end()) return std::nullopt;
    }
    AheadFetch got{std::move(it->second.file), it->second.outcome, std::move(it->second.lines)};
    a->entries.erase(it);
    a->moved = true;
    if (foresee()) Foresee(*a, lock);
    a->wanted.notify_one();
    return got;
}

void DropAhead(Run& run, const std::string& path) {
    Ahead* a = Running(run);
    if (a == nullptr) return;
    std::lock_guard lock(a->mutex);
    Turned(*a, path);
    if (auto it = a->entries.find(path); it != a->entries.end()) Drop(*a, it);
}

namespace {

// The stop of StopAhead, and of the run's end for a pool it did not stop.
void Halt(Ahead* a) {
    // Outside the lock: the wake takes it.
    platform::SetSignalWake(nullptr);
    std::unique_lock lock(a->mutex);
    if (a->stopping) return;
    a->stopping = true;
    a->plan.clear();
    for (std::jthread& worker : a->workers) worker.request_stop();
    // A fetcher started just as the stop came is met by the next round.
    while (a->working > 0) {
        lock.unlock();
        platform::StopRunningChild();
        if (a->run->builtin) a->run->builtin->AbortAll();
        lock.lock();
        a->arrived.wait_for(lock, 10ms, [a] { return a->working == 0; });
    }
    for (auto& [path, entry] : a->entries) platform::DeleteFile(entry.file);
    a->entries.clear();
    lock.unlock();
    for (std::jthread& worker : a->workers) worker.join();
}

}  // namespace

void StopAhead(Run& run) {
    if (run.ahead != nullptr) Halt(run.ahead.get());
}

Ahead::~Ahead() { Halt(this); }

void AheadEnd::operator()(Ahead* ahead) const { delete ahead; }

bool IsAheadTempName(const std::string& name) {
    if (name.size() <= kTempHead.size() + kTempTail.size() || !name.starts_with(kTempHead) ||
        !name.ends_with(kTempTail))
        return false;
    const std::string digits =
        name.substr(kTempHead.size(), name.size() - kTempHead.size() - kTempTail.size());
    return digits.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace trawler

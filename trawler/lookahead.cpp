// Fetches running ahead of the crawl on worker threads.
#include "trawler/lookahead.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "platform/files.h"
#include "platform/launch.h"
#include "platform/lifecycle.h"
#include "trawler/builtin.h"
#include "trawler/fetch.h"
#include "trawler/fetcher.h"
#include "trawler/pacing.h"
#include "trawler/state.h"
#include "trawler/update.h"
#include "trawler/writefail.h"

namespace trawler {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kTempHead = "#ahead", kTempTail = ".tmp";
// Results kept (running or waiting for their turn), per connection.
constexpr int kKeptPerConnection = 3;

// One fetch started ahead and not taken yet.
struct Entry {
    std::string file;
    bool done = false;
    bool dropped = false;  // nobody takes it: deleted once done
    FetcherOutcome outcome;
    std::vector<std::string> lines;
};

struct Ahead {
    Run* run = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    std::string server;
    std::string localPath;
    size_t keep = 0;  // most entries at once
    // What the crawl announced and no fetch started yet, in its order:
    // the current document's pictures before the walk's documents.
    std::deque<std::string> pictures;
    std::deque<std::string> documents;
    std::vector<std::string> announcedPictures;  // to drop once their loop is over
    // The documents announced (main thread only).
    std::vector<std::string> links;  // of the document being processed
    std::vector<std::string> walk;
    std::unordered_map<std::string, Entry> entries;
    std::unordered_set<std::string> claimed;  // fetched ahead or by the crawl itself
    int names = 0;
    int working = 0;  // workers not yet ended
    bool stopping = false;
    std::vector<std::jthread> workers;
};

// Made on the first announcement and never destroyed: the program ends
// with _exit while it may still be in use.
Ahead* g_ahead = nullptr;

Ahead* Running() { return g_ahead; }

void Forget(Ahead& a, const std::string& path) {
    auto drop = [&path](std::deque<std::string>& plan) {
        plan.erase(std::remove(plan.begin(), plan.end(), path), plan.end());
    };
    drop(a.pictures);
    drop(a.documents);
}

// Deletes the entry's file and the entry, or marks it for its worker.
void Drop(Ahead& a, std::unordered_map<std::string, Entry>::iterator it) {
    if (!it->second.done) {
        it->second.dropped = true;
        return;
    }
    platform::DeleteFile(it->second.file);
    a.entries.erase(it);
    a.changed.notify_all();
}

bool NextPath(Ahead& a, std::string& path) {
    for (std::deque<std::string>* plan : {&a.pictures, &a.documents}) {
        while (!plan->empty()) {
            path = std::move(plan->front());
            plan->pop_front();
            if (a.claimed.insert(path).second) return true;
        }
    }
    return false;
}

void Work(Ahead& a) {
    std::unique_lock lock(a.mutex);
    for (;;) {
        std::string path;
        // After a failed write no fetch starts; the run's end stops the
        // workers.
        a.changed.wait(lock, [&a] {
            return a.stopping || (!WriteFailed() && a.entries.size() < a.keep &&
                                  (!a.pictures.empty() || !a.documents.empty()));
        });
        if (a.stopping || !NextPath(a, path)) {
            if (a.stopping) break;
            continue;
        }
        const std::string file = a.localPath + "/" + std::string(kTempHead) +
                                 std::to_string(++a.names) + std::string(kTempTail);
        a.entries[path].file = file;
        // The pause between requests is waited out here, but a stop
        // need not wait for it.
        const auto turn = TakeRequestTurn(*a.run);
        if (a.changed.wait_until(lock, turn, [&a] { return a.stopping; })) {
            a.entries.erase(path);
            break;
        }
        if (a.entries.at(path).dropped) {  // given up while it waited for its turn
            a.entries.erase(path);
            a.changed.notify_all();
            continue;
        }
        lock.unlock();
        platform::DeleteFile(file);  // a file of an earlier run never passes for this fetch
        std::vector<std::string> lines;
        const FetcherOutcome outcome = RunConfiguredFetcher(
            a.run->config, ObjectUrl(*a.run, path), file,
            [&lines](std::string_view line) { lines.emplace_back(line); }, NotedConditions(path));
        lock.lock();
        auto it = a.entries.find(path);
        if (a.stopping || it->second.dropped) {
            platform::DeleteFile(file);
            a.entries.erase(it);
        } else {
            it->second.done = true;
            it->second.outcome = outcome;
            it->second.lines = std::move(lines);
        }
        a.changed.notify_all();
    }
    --a.working;
    a.changed.notify_all();
}

Ahead* Start(Run& run, const std::string& server, const std::string& localPath) {
    if (g_ahead != nullptr) return g_ahead->stopping ? nullptr : g_ahead;
    const int connections = run.config.connections;
    if (connections <= 1) return nullptr;
    g_ahead = new Ahead;
    g_ahead->run = &run;
    g_ahead->server = server;
    g_ahead->localPath = localPath;
    g_ahead->keep = static_cast<size_t>(connections) * kKeptPerConnection;
    g_ahead->working = connections;
    for (int i = 0; i < connections; ++i)
        g_ahead->workers.emplace_back([a = g_ahead] { Work(*a); });
    return g_ahead;
}

}  // namespace

int AheadWindow(const Run& run) {
    const int connections = run.config.connections;
    if (connections <= 1 || (g_ahead != nullptr && g_ahead->stopping)) return 0;
    return connections * kKeptPerConnection;
}

void AheadPictures(Run& run, const std::string& server, const std::string& localPath,
                   const RefList& pictures, int n) {
    Ahead* a = Start(run, server, localPath);
    if (a == nullptr) return;
    std::vector<std::string> announced;
    for (int i = 0; i < n; ++i) {
        const std::string& path = pictures.paths[i];
        if (path.empty() || std::find(announced.begin(), announced.end(), path) != announced.end())
            continue;
        if (WouldFetch(run, path, ObjectKind::Picture)) announced.push_back(path);
    }
    std::lock_guard lock(a->mutex);
    a->pictures.assign(announced.begin(), announced.end());
    a->announcedPictures = std::move(announced);
    a->changed.notify_all();
}

void EndOfPictures() {
    Ahead* a = Running();
    if (a == nullptr) return;
    std::lock_guard lock(a->mutex);
    a->pictures.clear();
    for (const std::string& path : a->announcedPictures)
        if (auto it = a->entries.find(path); it != a->entries.end()) Drop(*a, it);
    a->announcedPictures.clear();
}

namespace {

// The documents to fetch next: the links of the document being processed,
// then the walk's.
void PlanDocuments(Ahead& a) {
    std::vector<std::string> unclaimed;
    {
        // Paths fetched or being fetched need no look into the database.
        std::lock_guard lock(a.mutex);
        for (const std::vector<std::string>* list : {&a.links, &a.walk})
            for (const std::string& path : *list)
                if (!path.empty() && !a.claimed.count(path) &&
                    std::find(unclaimed.begin(), unclaimed.end(), path) == unclaimed.end())
                    unclaimed.push_back(path);
    }
    std::deque<std::string> plan;
    for (const std::string& path : unclaimed) {
        if (plan.size() >= a.keep) break;
        if (WouldFetch(*a.run, path, ObjectKind::Document)) plan.push_back(path);
    }
    std::lock_guard lock(a.mutex);
    a.documents = std::move(plan);
    a.changed.notify_all();
}

}  // namespace

void AheadLinks(Run& run, const std::string& server, const std::string& localPath,
                const RefList& links, int n) {
    Ahead* a = Start(run, server, localPath);
    if (a == nullptr) return;
    a->links.assign(links.paths.begin(), links.paths.begin() + std::clamp(n, 0, links.Count()));
    PlanDocuments(*a);
}

void AheadDocuments(Run& run, const std::string& server, const std::string& localPath,
                    const std::vector<std::string>& documents) {
    Ahead* a = Start(run, server, localPath);
    if (a == nullptr) return;
    a->links.clear();
    a->walk = documents;
    PlanDocuments(*a);
}

std::optional<AheadFetch> TakeAhead(const std::string& path) {
    Ahead* a = Running();
    if (a == nullptr) return std::nullopt;
    std::unique_lock lock(a->mutex);
    auto it = a->entries.find(path);
    // A fetch given up earlier is no longer this turn's.
    if (it == a->entries.end() || it->second.dropped) {
        a->claimed.insert(path);
        Forget(*a, path);
        return std::nullopt;
    }
    while (!it->second.done) {
        a->changed.wait_for(lock, 10ms);
        // An end asked meanwhile: the crawl returns instead of waiting.
        if (platform::EndAsked() != 0) return std::nullopt;
        it = a->entries.find(path);  // only the crawl itself removes it now
    }
    AheadFetch got{std::move(it->second.file), it->second.outcome, std::move(it->second.lines)};
    a->entries.erase(it);
    a->changed.notify_all();
    return got;
}

void DropAhead(const std::string& path) {
    Ahead* a = Running();
    if (a == nullptr) return;
    std::lock_guard lock(a->mutex);
    Forget(*a, path);
    if (auto it = a->entries.find(path); it != a->entries.end()) Drop(*a, it);
}

void StopAhead() {
    Ahead* a = g_ahead;
    if (a == nullptr) return;
    std::unique_lock lock(a->mutex);
    if (a->stopping) return;
    a->stopping = true;
    a->pictures.clear();
    a->documents.clear();
    a->changed.notify_all();
    // A fetcher started just as the stop came is met by the next round.
    while (a->working > 0) {
        lock.unlock();
        platform::StopRunningChild();
        AbortBuiltinFetches();
        lock.lock();
        a->changed.wait_for(lock, 10ms, [a] { return a->working == 0; });
    }
    for (auto& [path, entry] : a->entries) platform::DeleteFile(entry.file);
    a->entries.clear();
    lock.unlock();
    for (std::jthread& worker : a->workers) worker.join();
}

bool IsAheadTempName(const std::string& name) {
    if (name.size() <= kTempHead.size() + kTempTail.size() || !name.starts_with(kTempHead) ||
        !name.ends_with(kTempTail))
        return false;
    const std::string digits =
        name.substr(kTempHead.size(), name.size() - kTempHead.size() - kTempTail.size());
    return digits.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace trawler

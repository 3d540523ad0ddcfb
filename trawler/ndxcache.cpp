// The in-memory index and the thread that saves it.
#include "trawler/ndxcache.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "trawler/log.h"
#include "trawler/panels.h"
#include "trawler/state.h"

namespace trawler {
namespace {

constexpr int kWriterPeriodMs = 5000;
constexpr int kPhaseStepMs = 100;
constexpr int kIndicatorX = 74;
constexpr int kIndicatorY = 11;

// Everything lives on the heap and is never destroyed: the thread may
// still be running while the process exits through a run-time error.
struct Cache {
    // Slot 0 is the header, slots 1 .. size()-1 the entries. Only the main
    // thread changes it; growth happens under `storage`, which the thread
    // takes while it copies the entries it writes.
    std::vector<common::IndexRecord> slots{common::IndexRecord{}};
    std::mutex storage;
    // The DatPos of the first entry of each path, as a scan from slot 1
    // upwards would find it.
    std::unordered_map<std::string, int32_t> firstDatPos;
    std::atomic<int> placed{0};

    std::mutex writeBack;  // one write-back at a time
    std::thread* writer = nullptr;
    std::mutex stopLock;
    std::condition_variable stopSignal;
    bool stopRequested = false;
    int SavedCount = 0;  // the writer's own
};

Cache& TheCache() {
    static Cache* cache = new Cache;
    return *cache;
}

int WriteBackPlaced() {
    Cache& c = TheCache();
    std::lock_guard<std::mutex> writing(c.writeBack);
    int count = c.placed.load(std::memory_order_acquire);
    std::vector<unsigned char> records(static_cast<size_t>(count) * common::kIndexRecordSize);
    {
        std::lock_guard<std::mutex> reading(c.storage);
        for (int i = 1; i <= count; ++i) {
            std::span<unsigned char, common::kIndexRecordSize> out(
                records.data() + static_cast<size_t>(i - 1) * common::kIndexRecordSize,
                common::kIndexRecordSize);
            common::EncodeIndex(c.slots[i], out);
        }
    }
    for (int i = 1; i <= count; ++i) {
        run.indexFile.Write(i, std::span<const unsigned char>(
                                   records.data() + static_cast<size_t>(i - 1) * common::kIndexRecordSize,
                                   common::kIndexRecordSize));
    }
    return count;
}

int Attr(int colour) { return con::Blue * 16 + colour; }

// One phase of the cache indicator: the texts are written straight to
// their field, so the main thread's window and cursor stay as they are.
// The screen lock is taken for each text, not across the pauses between
// them: the main thread needs it for every fetch, and holding it through
// the pauses would stall the crawl for half a second at every write-back.
void IndicatorPhase(std::initializer_list<std::pair<int, const char*>> steps) {
    bool first = true;
    for (const auto& [colour, text] : steps) {
        if (!first) platform::SleepMs(kPhaseStepMs);
        first = false;
        std::lock_guard<std::mutex> screen(ScreenMutex);
        con::PutText(kIndicatorX, kIndicatorY, Attr(colour), text);
    }
}

// Sleeps one period; true when the run asked the thread to stop.
bool SleepOrStop(Cache& c) {
    std::unique_lock<std::mutex> lock(c.stopLock);
    return c.stopSignal.wait_for(lock, std::chrono::milliseconds(kWriterPeriodMs),
                                 [&] { return c.stopRequested; });
}

void IndexWriter() {
    Cache& c = TheCache();
    do {
        if (c.placed.load(std::memory_order_acquire) != c.SavedCount) {
            IndicatorPhase({{con::Red, "write"}, {con::LightRed, "write"}, {con::LightRed, "WRITE"}});
            WriteLog("Thread: writing NDX back to disk for your security.");
            c.SavedCount = WriteBackPlaced();
            IndicatorPhase({{con::LightRed, "write"},
                            {con::Red, "====="},
                            {con::Green, "save "},
                            {con::LightGreen, "SAVE "}});
        }
    } while (!SleepOrStop(c));
}

void StopIndexWriter() {
    Cache& c = TheCache();
    if (c.writer == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(c.stopLock);
        c.stopRequested = true;
    }
    c.stopSignal.notify_all();
    c.writer->join();
    delete c.writer;
    c.writer = nullptr;
}

}  // namespace

void ClearNdxCache() {
    Cache& c = TheCache();
    std::lock_guard<std::mutex> lock(c.storage);
    c.slots.assign(1, common::IndexRecord{});
    c.firstDatPos.clear();
    c.placed.store(0, std::memory_order_release);
}

void LoadIndex() {
    Cache& c = TheCache();
    int64_t n = run.indexFile.Count();
    std::vector<common::IndexRecord> slots;
    slots.reserve(static_cast<size_t>(n > 0 ? n : 1));
    std::array<unsigned char, common::kIndexRecordSize> record;
    for (int64_t i = 0; i < n; ++i) {
        run.indexFile.Read(i, record);
        slots.push_back(common::DecodeIndex(record));
    }
    // A file without even its header loads as an empty index.
    if (slots.empty()) slots.emplace_back();
    int count = static_cast<int>(slots.size()) - 1;
    slots[0].DatPos = count;

    std::lock_guard<std::mutex> lock(c.storage);
    c.slots = std::move(slots);
    c.firstDatPos.clear();
    for (int i = 1; i <= count; ++i) c.firstDatPos.emplace(c.slots[i].path, c.slots[i].DatPos);
    c.placed.store(count, std::memory_order_release);
}

void StartIndexWriter() {
    Cache& c = TheCache();
    if (c.writer != nullptr) return;
    c.SavedCount = c.placed.load(std::memory_order_acquire);
    c.stopRequested = false;
    c.writer = new std::thread(IndexWriter);
}

int LookupPath(const std::string& path) {
    const Cache& c = TheCache();
    auto found = c.firstDatPos.find(path);
    return found == c.firstDatPos.end() ? 0 : found->second;
}

int AppendIndexEntry(const common::IndexRecord& entry) {
    Cache& c = TheCache();
    int slot;
    {
        std::lock_guard<std::mutex> lock(c.storage);
        c.slots.push_back(entry);
        slot = static_cast<int>(c.slots.size()) - 1;
        c.slots[0].DatPos = slot;
    }
    c.firstDatPos.emplace(entry.path, entry.DatPos);
    return slot;
}

int IndexEntryCount() { return static_cast<int>(TheCache().slots.size()) - 1; }

void MarkPlaced(int slot) {
    Cache& c = TheCache();
    if (slot > IndexEntryCount()) slot = IndexEntryCount();
    if (slot > c.placed.load(std::memory_order_relaxed)) c.placed.store(slot, std::memory_order_release);
}

int PlacedCount() { return TheCache().placed.load(std::memory_order_acquire); }

int WriteIndexBack() {
    StopIndexWriter();
    return WriteBackPlaced();
}

}  // namespace trawler

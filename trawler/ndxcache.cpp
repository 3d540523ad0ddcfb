// The in-memory index and the thread that saves it.
#include "trawler/ndxcache.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/recordfile.h"
#include "trawler/log.h"
#include "trawler/writefail.h"

namespace trawler {
namespace {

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
    int loaded = 0;        // the entries the index file held at load time
    std::mutex writeBack;  // one write-back at a time
};

// The cache, the file it is saved to and the thread that saves it.
struct Index {
    Cache cache;
    platform::RecordFile file;
    std::jthread writer;
};

Index& TheIndex() {
    static Index* index = new Index;
    return *index;
}

Cache& TheCache() { return TheIndex().cache; }

// Writes the placed entries; gives how many the file holds whole from
// position 1 on. A write that fails is noted (the run ends on it) and
// nothing more is written.
int WriteBackPlaced(Cache& c, platform::RecordFile& file) {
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
        const int error = file.Write(
            i, std::span<const unsigned char>(
                   records.data() + static_cast<size_t>(i - 1) * common::kIndexRecordSize,
                   common::kIndexRecordSize));
        if (error != 0) {
            NoteWriteFailure(file.LastErrno() != 0 ? file.LastErrno() : ENOSPC, file.Path());
            return i - 1;
        }
    }
    return count;
}

int Attr(int colour) { return con::Blue * 16 + colour; }

// One phase of the cache indicator: the texts are written straight to
// their field, so the main thread's window and cursor stay as they are.
// The console serialises its own drawing, so the indicator needs no lock
// of the crawl's: the main thread holds the screen lock for the whole run
// of the fetcher, and the write-backs must go on meanwhile.
void IndicatorPhase(std::initializer_list<std::pair<int, const char*>> steps) {
    bool first = true;
    for (const auto& [colour, text] : steps) {
        if (!first) platform::SleepMs(kPhaseStepMs);
        first = false;
        con::PutText(kIndicatorX, kIndicatorY, Attr(colour), text);
    }
}

enum class WriterPhase { Writing, Saved };

void ShowWriterPhase(WriterPhase phase) {
    if (phase == WriterPhase::Writing) {
        IndicatorPhase({{con::Red, "write"}, {con::LightRed, "write"}, {con::LightRed, "WRITE"}});
    } else {
        IndicatorPhase({{con::LightRed, "write"},
                        {con::Red, "====="},
                        {con::Green, "save "},
                        {con::LightGreen, "SAVE "}});
    }
}

// All the writer thread works with.
struct WriterParts {
    Cache& cache;
    platform::RecordFile& indexFile;
    std::chrono::milliseconds period;
    int savedCount;  // the placed entries the file already holds
    void (*log)(std::string_view message);
    void (*indicator)(WriterPhase phase);
};

void IndexWriter(std::stop_token stop, WriterParts parts) {
    std::mutex sleepLock;
    std::condition_variable_any sleeping;
    do {
        if (parts.cache.placed.load(std::memory_order_acquire) != parts.savedCount) {
            parts.indicator(WriterPhase::Writing);
            parts.log("Thread: writing NDX back to disk for your security.");
            const int saved = WriteBackPlaced(parts.cache, parts.indexFile);
            // After a failed write the run ends; the final write-back tries
            // once more.
            if (WriteFailed()) return;
            parts.savedCount = saved;
            parts.indicator(WriterPhase::Saved);
        }
        // Sleeps one period, or less when the run asks the thread to stop.
        std::unique_lock<std::mutex> lock(sleepLock);
        sleeping.wait_for(lock, stop, parts.period, [] { return false; });
    } while (!stop.stop_requested());
}

}  // namespace

platform::RuntimeFailure OpenIndexFile(const std::string& name) {
    platform::RecordFile& file = TheIndex().file;
    if (const int code = file.Open(name, common::kIndexRecordSize)) return file.Failure(code);
    return {};
}

void CloseIndexFile() { TheIndex().file.Close(); }

void ClearNdxCache() {
    Cache& c = TheCache();
    std::lock_guard<std::mutex> lock(c.storage);
    c.slots.assign(1, common::IndexRecord{});
    c.firstDatPos.clear();
    c.placed.store(0, std::memory_order_release);
}

bool LoadIndex() {
    Cache& c = TheCache();
    const platform::RecordFile& file = TheIndex().file;
    int64_t n = file.Count();
    std::vector<common::IndexRecord> slots;
    slots.reserve(static_cast<size_t>(n > 0 ? n : 1));
    std::array<unsigned char, common::kIndexRecordSize> record;
    for (int64_t i = 0; i < n; ++i) {
        if (const int code = file.Read(i, record)) {
            NoteReadFailure(code, file.LastErrno(), file.Path());
            return false;
        }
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
    c.loaded = count;
    return true;
}

void StartIndexWriter(int periodMs) {
    Index& index = TheIndex();
    if (index.writer.joinable()) return;
    index.writer = std::jthread(
        IndexWriter,
        WriterParts{index.cache, index.file, std::chrono::milliseconds(periodMs),
                    index.cache.placed.load(std::memory_order_acquire), WriteLog, ShowWriterPhase});
}

void StopIndexWriter() {
    std::jthread& writer = TheIndex().writer;
    if (!writer.joinable()) return;
    writer.request_stop();
    writer.join();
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
    if (slot > c.placed.load(std::memory_order_relaxed))
        c.placed.store(slot, std::memory_order_release);
}

int PlacedCount() { return TheCache().placed.load(std::memory_order_acquire); }

int WriteIndexBack() {
    StopIndexWriter();
    Index& index = TheIndex();
    return WriteBackPlaced(index.cache, index.file);
}

int LoadedEntryCount() { return TheCache().loaded; }

int SavedEntryCount() {
    const int onDisk = static_cast<int>(TheIndex().file.Count()) - 1;
    return std::clamp(onDisk, 0, PlacedCount());
}

int32_t EntryDatPos(int slot) {
    Cache& c = TheCache();
    std::lock_guard<std::mutex> lock(c.storage);
    return c.slots.at(static_cast<size_t>(slot)).DatPos;
}

}  // namespace trawler

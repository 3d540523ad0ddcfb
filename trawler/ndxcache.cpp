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

using Cache = IndexCache::Cache;

// Writes the placed entries; gives how many the file holds whole from
// position 1 on. A write that fails is noted (the run ends on it) and
// nothing more is written.
int WriteBackPlaced(Cache& c, platform::RecordFile& file, FailedWrites& failed) {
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
            failed.Note(file.LastErrno() != 0 ? file.LastErrno() : ENOSPC, file.Path());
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
    FailedWrites& failed;
    RunLog& log;
    std::chrono::milliseconds period;
    int savedCount;  // the placed entries the file already holds
};

void IndexWriter(std::stop_token stop, WriterParts parts) {
    std::mutex sleepLock;
    std::condition_variable_any sleeping;
    do {
        if (parts.cache.placed.load(std::memory_order_acquire) != parts.savedCount) {
            ShowWriterPhase(WriterPhase::Writing);
            parts.log.Write("Thread: writing NDX back to disk for your security.");
            const int saved = WriteBackPlaced(parts.cache, parts.indexFile, parts.failed);
            // After a failed write the run ends; the final write-back tries
            // once more.
            if (parts.failed.Any()) return;
            parts.savedCount = saved;
            ShowWriterPhase(WriterPhase::Saved);
        }
        // Sleeps one period, or less when the run asks the thread to stop.
        std::unique_lock<std::mutex> lock(sleepLock);
        sleeping.wait_for(lock, stop, parts.period, [] { return false; });
    } while (!stop.stop_requested());
}

}  // namespace

IndexCache::IndexCache(FailedWrites& failed, RunLog& log) : failed_(failed), log_(log) {}

IndexCache::~IndexCache() { StopIndexWriter(); }

platform::RuntimeFailure IndexCache::OpenIndexFile(const std::string& name) {
    if (const int code = file_.Open(name, common::kIndexRecordSize)) return file_.Failure(code);
    return {};
}

void IndexCache::CloseIndexFile() { file_.Close(); }

bool IndexCache::LoadIndex() {
    Cache& c = cache_;
    const platform::RecordFile& file = file_;
    int64_t n = file.Count();
    std::vector<common::IndexRecord> slots;
    slots.reserve(static_cast<size_t>(n > 0 ? n : 1));
    std::array<unsigned char, common::kIndexRecordSize> record;
    for (int64_t i = 0; i < n; ++i) {
        if (const int code = file.Read(i, record)) {
            failed_.NoteRead(code, file.LastErrno(), file.Path());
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

void IndexCache::StartIndexWriter(int periodMs) {
    if (writer_.joinable()) return;
    writer_ = std::jthread(
        IndexWriter, WriterParts{cache_, file_, failed_, log_, std::chrono::milliseconds(periodMs),
                                 cache_.placed.load(std::memory_order_acquire)});
}

void IndexCache::StopIndexWriter() {
    if (!writer_.joinable()) return;
    writer_.request_stop();
    writer_.join();
}

int IndexCache::LookupPath(const std::string& path) const {
    auto found = cache_.firstDatPos.find(path);
    return found == cache_.firstDatPos.end() ? 0 : found->second;
}

int IndexCache::AppendIndexEntry(const common::IndexRecord& entry) {
    Cache& c = cache_;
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

int IndexCache::IndexEntryCount() const { return static_cast<int>(cache_.slots.size()) - 1; }

void IndexCache::MarkPlaced(int slot) {
    Cache& c = cache_;
    if (slot > IndexEntryCount()) slot = IndexEntryCount();
    if (slot > c.placed.load(std::memory_order_relaxed))
        c.placed.store(slot, std::memory_order_release);
}

int IndexCache::PlacedCount() const { return cache_.placed.load(std::memory_order_acquire); }

int IndexCache::WriteIndexBack() {
    StopIndexWriter();
    return WriteBackPlaced(cache_, file_, failed_);
}

int IndexCache::LoadedEntryCount() const { return cache_.loaded; }

int IndexCache::SavedEntryCount() const {
    const int onDisk = static_cast<int>(file_.Count()) - 1;
    return std::clamp(onDisk, 0, PlacedCount());
}

int32_t IndexCache::EntryDatPos(int slot) {
    Cache& c = cache_;
    std::lock_guard<std::mutex> lock(c.storage);
    return c.slots.at(static_cast<size_t>(slot)).DatPos;
}

}  // namespace trawler

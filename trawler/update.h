// Keeping a mirror current (UPDATE on): which objects are asked for again
// and with which conditions, the dates the database records for them, and
// the validators file that keeps what the database has no room for.
//
// An object the database records is asked for again, conditionally when
// the mirror holds a copy: If-Modified-Since with the Last-Modified the
// server gave, If-None-Match with its entity tag. The data record's six
// date fields hold the server's Last-Modified (UTC; the time of the fetch
// when it gave none) and are rewritten in place when the object changes,
// so the pair never grows by an update.
//
// The validators file lies beside the pair, named after it
// ("<server>.etag"): one line per object, its path, the Last-Modified and
// the ETag as the server sent them, separated by tabs. The start document,
// which the database never records, has its only date there. The pair
// never depends on it: without it an object is asked for by its recorded
// date alone, or, with none, once without a condition. It is replaced
// whole by a rename, so a reader finds the old or the new one.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "common/records.h"
#include "pullpage/transfer.h"
#include "trawler/references.h"
#include "trawler/state.h"

namespace trawler {

class Database;

// What the server said about the copy fetched last, as it sent it.
struct Validator {
    std::string lastModified;
    std::string etag;
};
using Validators = std::map<std::string, Validator>;  // by path

// The file's text and back; lines that do not parse are passed over.
Validators ParseValidators(std::string_view text);
std::string FormatValidators(const Validators& validators);
// "<dir>/<server>.etag" for the data file "<dir>/<server>.dat".
std::string ValidatorFileName(const std::string& dataFileName);

// The record's date from an HTTP date (UTC); false, the record untouched,
// when `httpDate` is none.
bool SetRecordDate(std::string_view httpDate, common::DataRecord& record);
void SetRecordDate(std::time_t when, common::DataRecord& record);
// The record's date as an HTTP date; empty when it holds none (the fixed
// date of runs without UPDATE among them).
std::string HttpDateOf(const common::DataRecord& record);

// What the crawl does with an object it is about to ask for.
enum class Refresh {
    New,    // not recorded: fetched and recorded as without UPDATE
    Again,  // recorded: asked for again, its record rewritten in place
    Here,   // asked for already in this run
};
struct RefreshPlan {
    Refresh what = Refresh::New;
    int64_t recordAt = 0;  // the data record of an object asked again
    bool hadCopy = false;  // the mirror holds a copy
    pullpage::Conditions conditions;
};

// The run's part for keeping the mirror current (Run::validators): the
// validators, read from their file when first asked and saved now and
// then; the paths asked for again in this run; and the conditions planned
// for the fetches that run ahead, the one piece other threads read.
class ValidatorStore {
  public:
    // With UPDATE on, the run's validators file (beside its data file) is
    // read when first asked and saved every SAVEPERIOD; called at the
    // start. Without it nothing is read or saved.
    void Keep(const RunConfig& config);
    // Writes the validators file when it changed (crash-safe: a whole new
    // file renamed over the old one). Nothing without UPDATE.
    void Save();

    // What the server said about the copy that now stands in the mirror;
    // the file is saved now and then, and at the end of the run.
    void NoteValidator(const std::string& path, const Validator& validator);
    // `path` was asked for in this run: a second meeting finds it here.
    void MarkRefreshed(const std::string& path);
    bool Refreshed(const std::string& path);
    // The conditions of a fetch with a validator of the last fetch, else
    // with the recorded date of `stored` (an older run's, or a lost
    // validators file).
    pullpage::Conditions ConditionsFor(const std::string& path, const common::DataRecord* stored);

    void NoteConditions(const std::string& path, const pullpage::Conditions& conditions);
    // The conditions planned for `path`; safe on any thread.
    pullpage::Conditions NotedConditions(const std::string& path);

  private:
    void Load();  // when first asked, once the run has said where it lies

    bool used_ = false;
    std::string dataFileName_;
    int savePeriodMs_ = 0;
    bool loaded_ = false;
    std::string fileName_;
    Validators validators_;
    bool changed_ = false;
    std::chrono::steady_clock::time_point saved_{};
    std::unordered_set<std::string> refreshed_;

    std::mutex notedMutex_;
    std::unordered_map<std::string, pullpage::Conditions> noted_;
};

// The plan for a linked document or a picture whose kind the database is
// asked for. Main thread only; the conditions are noted for the fetches
// that run ahead (ValidatorStore::NotedConditions).
RefreshPlan PlanRefresh(Run& run, const std::string& path, ObjectKind kind);
// The start document: always asked again, with the validators of its
// last fetch when the mirror holds its copy.
RefreshPlan PlanStartRefresh(Run& run, const std::string& path);

// Rewrites the date fields of the data record at `position`, which must
// be the record of `object` (same server and path). Every other field is
// written as it was read, so a write cut short leaves the pair valid.
bool RewriteRecordDate(Database& database, int64_t position, const common::DataRecord& object);

}  // namespace trawler

// Keeping a mirror current.
#include "trawler/update.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "platform/files.h"
#include "trawler/dbaccess.h"
#include "trawler/ndxcache.h"
#include "trawler/scanreport.h"
#include "trawler/state.h"

namespace trawler {

namespace {

// Lets a later run ask the server only for what has changed since the mirror was made.
// ValidatorStore holds the Last-Modified and ETag values by path, reads them from a file beside
// the data file at first use and writes them back now and then. PlanRefresh and PlanStartRefresh
// turn them, or the date in the database record, into the conditions of a request; NoteValidator
// and MarkRefreshed take in what came of it. Keep has to come first, since without it the store
// neither reads nor writes its file. The map of noted conditions has a lock, the other members
// have none.
constexpr char kHeading[] = "# path\tLast-Modified\tETag\n";
// Indexed by tm_wday, where 0 is Sunday, and the months by tm_mon, where 0 is January. The views
// cover whole literals, so their data() ends in a zero byte and can go to a "%s".
constexpr std::string_view kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::string_view kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// The date the robot writes without UPDATE: no date of the server's.
constexpr int kFixedYear = 1996;

// A field the line format can carry: no tab, no line end.
bool FitsLine(std::string_view field) {
    return field.find_first_of("\t\r\n") == std::string_view::npos;
}

}  // namespace

// Lines that do not have exactly two tabs, or whose path is empty, are passed over without
// spoiling the rest. When a path occurs twice, the later line wins.
Validators ParseValidators(std::string_view text) {
    Validators validators;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a line end makes `end` npos, and npos + 1 would wrap to 0: nothing
        // would be removed and the loop would not end.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#') continue;
        const size_t tab1 = line.find('\t');
        const size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
        if (tab2 == std::string_view::npos || tab1 == 0 ||
            line.find('\t', tab2 + 1) != std::string_view::npos)
            continue;
        // For "/a", tab, "D", tab, "E" the tabs are at 2 and 4: the path is the first 2
        // characters, the date 1 character from 3, the tag everything from 5.
        validators[std::string(line.substr(0, tab1))] =
            Validator{std::string(line.substr(tab1 + 1, tab2 - tab1 - 1)),
                      std::string(line.substr(tab2 + 1))};
    }
    return validators;
}

std::string FormatValidators(const Validators& validators) {
    std::string text = kHeading;
    for (const auto& [path, v] : validators) {
        // A tab or line end inside a field would shift the fields or split the line when it is
        // read again, so such an entry is left out whole.
        if (path.empty() || !FitsLine(path) || !FitsLine(v.lastModified) || !FitsLine(v.etag))
            continue;
        text += path + "\t" + v.lastModified + "\t" + v.etag + "\n";
    }
    return text;
}

std::string ValidatorFileName(const std::string& dataFileName) {
    std::string stem = dataFileName;
    const size_t slash = stem.rfind('/');
    const size_t dot = stem.rfind('.');
    // Only a dot behind the last slash starts an extension: "data/robot.dat" gives
    // "data/robot.etag", while "my.site/robot" keeps its folder's dot and gives
    // "my.site/robot.etag".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) stem.resize(dot);
    return stem + ".etag";
}

bool SetRecordDate(std::string_view httpDate, common::DataRecord& record) {
    // curl_getdate accepts many looser forms of a date, so the strict check comes first. On either
    // failure the record is left untouched.
    if (!pullpage::IsHttpDate(httpDate)) return false;
    const std::time_t when = curl_getdate(std::string(httpDate).c_str(), nullptr);
    if (when < 0) return false;
    SetRecordDate(when, record);
    return true;
}

void SetRecordDate(std::time_t when, common::DataRecord& record) {
    std::tm utc{};
    gmtime_r(&when, &utc);
    // The tm structure counts years from 1900 and months from 0, the record from 1: March 2024 is
    // 124 and 2 in `utc`, 2024 and 3 in the record.
    record.year = utc.tm_year + 1900;
    record.month = utc.tm_mon + 1;
    record.day = utc.tm_mday;
    record.hour = utc.tm_hour;
    record.minute = utc.tm_min;
    record.second = utc.tm_sec;
}

// The reverse of SetRecordDate, with an empty string for a record whose fields make no usable
// date; ConditionsFor then has no date to ask with.
std::string HttpDateOf(const common::DataRecord& r) {
    const bool fixed = r.year == kFixedYear && r.month == 0 && r.day == 0 && r.hour == 0 &&
                       r.minute == 0 && r.second == 0;
    if (fixed || r.year < 1970 || r.year > 9999 || r.month < 1 || r.month > 12 || r.day < 1 ||
        r.day > 31 || r.hour < 0 || r.hour > 23 || r.minute < 0 || r.minute > 59 || r.second < 0 ||
        r.second > 60)
        return "";
    std::tm utc{};
    utc.tm_year = r.year - 1900;
    utc.tm_mon = r.month - 1;
    utc.tm_mday = r.day;
    utc.tm_hour = r.hour;
    utc.tm_min = r.minute;
    utc.tm_sec = r.second;
    // timegm does not refuse a day the month lacks but carries it over: 31 April becomes 1 May,
    // and the day read back, 1, no longer matches 31.
    const std::time_t when = timegm(&utc);
    std::tm norm{};
    gmtime_r(&when, &norm);
    if (norm.tm_mday != r.day) return "";  // the 31st of a shorter month
    // The text is 29 characters long, as the year has been held to four digits.
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT",
                  kDayNames[norm.tm_wday].data(), norm.tm_mday, kMonthNames[norm.tm_mon].data(),
                  norm.tm_year + 1900, norm.tm_hour, norm.tm_min, norm.tm_sec);
    return text;
}

namespace {

// Where a new validators file is written before it takes the old one's
// place: beside it, under a name of its own pair.
std::string TempPrefix(const std::string& fileName) {
    // "data/robot.etag" gives "data/.robot.etag-". Staying in the same folder keeps the later
    // rename within one file system, where it can replace the old file in one step.
    const size_t slash = fileName.rfind('/');
    if (slash == std::string::npos) return "." + fileName + "-";
    return fileName.substr(0, slash + 1) + "." + fileName.substr(slash + 1) + "-";
}

// A run killed while it saved leaves its temporary file; the data file's
// lock keeps every other run off this pair, so none of them is in use.
void RemoveLeftovers(const std::string& fileName) {
    const std::filesystem::path prefix(TempPrefix(fileName));
    const std::string head = prefix.filename().string();
    // With the error code passed in, a folder that cannot be opened or read further ends the loop
    // instead of throwing.
    std::error_code ec;
    for (std::filesystem::directory_iterator it(prefix.parent_path(), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Save adds six characters to the prefix, so only names of exactly that length match: for
        // ".robot.etag-", 12 characters, those of 18.
        if (name.size() == head.size() + 6 && name.starts_with(head))
            platform::DeleteFile(it->path().string());
    }
}

// A value the fetchers take as a header; anything else is not sent.
std::string Sendable(const std::string& value) { return pullpage::FitsHeader(value) ? value : ""; }

}  // namespace

void ValidatorStore::Load() {
    // Every method that needs the file's entries calls this first, so the file is read once, and
    // not at all before Keep has switched the store on.
    if (!used_ || loaded_) return;
    loaded_ = true;
    fileName_ = ValidatorFileName(dataFileName_);
    RemoveLeftovers(fileName_);
    validators_ = ParseValidators(ReadDocument(fileName_));
    // Counts as a save, so that the first periodic write comes a full period after loading.
    saved_ = std::chrono::steady_clock::now();
}

void ValidatorStore::NoteConditions(const std::string& path,
                                    const pullpage::Conditions& conditions) {
    std::lock_guard<std::mutex> lock(notedMutex_);
    // A later plan for the same path replaces the earlier conditions.
    noted_[path] = conditions;
}

pullpage::Conditions ValidatorStore::ConditionsFor(const std::string& path,
                                                   const common::DataRecord* stored) {
    Load();
    pullpage::Conditions conditions;
    // An entry in the store wins over the record even when its values are unusable: the record's
    // date is taken only for a path that has no entry.
    if (auto it = validators_.find(path); it != validators_.end()) {
        if (pullpage::IsHttpDate(it->second.lastModified))
            conditions.ifModifiedSince = it->second.lastModified;
        conditions.ifNoneMatch = Sendable(it->second.etag);
    } else if (stored != nullptr) {
        conditions.ifModifiedSince = HttpDateOf(*stored);
    }
    return conditions;
}

RefreshPlan PlanRefresh(Run& run, const std::string& path, ObjectKind kind) {
    const std::string& server = run.config.server;
    Database& database = *run.database;
    ValidatorStore& kept = *run.validators;
    RefreshPlan plan;
    const int position = database.index.LookupPath(path);
    // Position 0 means that the index does not know the path, and the plan goes back as it was
    // made.
    if (position == 0) return plan;
    common::DataRecord stored;
    // The position alone proves nothing: the record there must name this server and this path, or
    // its date would be used for another object.
    if (!database.ReadDataRecord(position, stored) || stored.server != server ||
        stored.path != path)
        return plan;
    // An object already dealt with in this run is not asked for again, however many pages name it.
    if (kept.Refreshed(path)) {
        plan.what = Refresh::Here;
        return plan;
    }
    plan.what = Refresh::Again;
    plan.recordAt = position;
    plan.hadCopy = platform::IsRegularFile(LocalPlaceOf(run.config.LocalPath, path, kind).file);
    // Without a copy there is nothing a condition could keep.
    if (plan.hadCopy) plan.conditions = kept.ConditionsFor(path, &stored);
    // Noted even when empty, so that conditions from an earlier plan for this path do not linger.
    kept.NoteConditions(path, plan.conditions);
    return plan;
}

// Works without the database: with no record to hand over, the conditions can come only from the
// store, and `recordAt` is left alone.
RefreshPlan PlanStartRefresh(Run& run, const std::string& path) {
    RefreshPlan plan;
    plan.what = Refresh::Again;
    plan.hadCopy = platform::IsRegularFile(
        LocalPlaceOf(run.config.LocalPath, path, ObjectKind::Document).file);
    if (plan.hadCopy) plan.conditions = run.validators->ConditionsFor(path, nullptr);
    return plan;
}

pullpage::Conditions ValidatorStore::NotedConditions(const std::string& path) {
    std::lock_guard<std::mutex> lock(notedMutex_);
    auto it = noted_.find(path);
    // Returned by value, so the caller's copy stays good after the lock is released.
    return it == noted_.end() ? pullpage::Conditions{} : it->second;
}

void ValidatorStore::MarkRefreshed(const std::string& path) {
    Load();
    refreshed_.insert(path);
}

bool ValidatorStore::Refreshed(const std::string& path) {
    Load();
    return refreshed_.count(path) != 0;
}

void ValidatorStore::NoteValidator(const std::string& path, const Validator& validator) {
    Load();
    // An entry without values says something too: the recorded date is
    // the fetch's own, not one to ask with.
    auto [held, added] = validators_.try_emplace(path, validator);
    // try_emplace leaves an existing entry as it is, so it is compared here. Equal values return
    // before `changed_` is set, and a run that finds nothing new does not rewrite the file.
    if (!added) {
        if (held->second.lastModified == validator.lastModified &&
            held->second.etag == validator.etag)
            return;
        held->second = validator;
    }
    changed_ = true;
    // A run killed loses at most a period's validators: asking without
    // them costs a transfer, never a wrong mirror.
    const auto period = std::chrono::milliseconds(savePeriodMs_);
    // With a period of 5000 ms, a change 2 seconds after the last save stays in memory. The clock
    // is looked at only when a value changes, so the last changes wait for a call of Save.
    if (std::chrono::steady_clock::now() - saved_ >= period) Save();
}

void ValidatorStore::Keep(const RunConfig& config) {
    // Without UPDATE `used_` stays false, which makes Load and Save return at once.
    if (!config.update) return;
    used_ = true;
    dataFileName_ = config.dataFileName;
    savePeriodMs_ = config.savePeriodMs;
}

void ValidatorStore::Save() {
    Load();
    if (!used_) return;
    if (!changed_) return;
    // Set before the attempt, so a save that fails is tried again after a period and not at the
    // very next change; `changed_` stays true until the rename succeeds.
    saved_ = std::chrono::steady_clock::now();
    const std::string text = FormatValidators(validators_);
    std::string temp = TempPrefix(fileName_) + "XXXXXX";
    // Replaces the six X in `temp` with the name it created, which the rename and the unlink below
    // then use.
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return;
    bool written = true;
    for (size_t done = 0; written && done < text.size();) {
        // A write may take only part: if 4096 of 10000 bytes go out, the next turn starts at 4096
        // with 5904 left. An interrupted call is repeated with nothing counted.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        written = n > 0;
        if (written) done += static_cast<size_t>(n);
    }
    // On disk before the rename, so a crash leaves the old file or this one.
    written = written && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    // close stands first in the condition so that the descriptor is released even when the writing
    // has failed.
    written = ::close(fd) == 0 && written;
    if (written && std::rename(temp.c_str(), fileName_.c_str()) == 0) {
        changed_ = false;
        return;
    }
    ::unlink(temp.c_str());
}

bool RewriteRecordDate(Database& database, int64_t position, const common::DataRecord& object) {
    common::DataRecord stored;
    // The record is read afresh and only its six date fields are replaced, so everything else
    // stored in it stays. A position that holds another object is refused, and nothing is written.
    if (!database.ReadDataRecord(position, stored) || stored.server != object.server ||
        stored.path != object.path)
        return false;
    stored.year = object.year;
    stored.month = object.month;
    stored.day = object.day;
    stored.hour = object.hour;
    stored.minute = object.minute;
    stored.second = object.second;
    return database.WriteDataRecord(position, stored);
}

}  // namespace trawler

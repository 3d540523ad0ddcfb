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
#include "trawler/state.h"

namespace trawler {

namespace {

constexpr char kHeading[] = "# path\tLast-Modified\tETag\n";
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

Validators ParseValidators(std::string_view text) {
    Validators validators;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#') continue;
        const size_t tab1 = line.find('\t');
        const size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
        if (tab2 == std::string_view::npos || tab1 == 0 ||
            line.find('\t', tab2 + 1) != std::string_view::npos)
            continue;
        validators[std::string(line.substr(0, tab1))] =
            Validator{std::string(line.substr(tab1 + 1, tab2 - tab1 - 1)),
                      std::string(line.substr(tab2 + 1))};
    }
    return validators;
}

std::string FormatValidators(const Validators& validators) {
    std::string text = kHeading;
    for (const auto& [path, v] : validators) {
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
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) stem.resize(dot);
    return stem + ".etag";
}

bool SetRecordDate(std::string_view httpDate, common::DataRecord& record) {
    if (!pullpage::IsHttpDate(httpDate)) return false;
    const std::time_t when = curl_getdate(std::string(httpDate).c_str(), nullptr);
    if (when < 0) return false;
    SetRecordDate(when, record);
    return true;
}

void SetRecordDate(std::time_t when, common::DataRecord& record) {
    std::tm utc{};
    gmtime_r(&when, &utc);
    record.year = utc.tm_year + 1900;
    record.month = utc.tm_mon + 1;
    record.day = utc.tm_mday;
    record.hour = utc.tm_hour;
    record.minute = utc.tm_min;
    record.second = utc.tm_sec;
}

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
    const std::time_t when = timegm(&utc);
    std::tm norm{};
    gmtime_r(&when, &norm);
    if (norm.tm_mday != r.day) return "";  // the 31st of a shorter month
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT",
                  kDayNames[norm.tm_wday].data(), norm.tm_mday, kMonthNames[norm.tm_mon].data(),
                  norm.tm_year + 1900, norm.tm_hour, norm.tm_min, norm.tm_sec);
    return text;
}

namespace {

// The run's validators (main thread only), loaded on first use.
struct Kept {
    // What the run set up (KeepValidators); without it nothing is saved.
    bool used = false;
    std::string dataFileName;
    int savePeriodMs = 0;
    bool loaded = false;
    std::string fileName;
    Validators validators;
    bool changed = false;
    std::chrono::steady_clock::time_point saved{};
    std::unordered_set<std::string> refreshed;
};

// Where a new validators file is written before it takes the old one's
// place: beside it, under a name of its own pair.
std::string TempPrefix(const std::string& fileName) {
    const size_t slash = fileName.rfind('/');
    if (slash == std::string::npos) return "." + fileName + "-";
    return fileName.substr(0, slash + 1) + "." + fileName.substr(slash + 1) + "-";
}

// A run killed while it saved leaves its temporary file; the data file's
// lock keeps every other run off this pair, so none of them is in use.
void RemoveLeftovers(const std::string& fileName) {
    const std::filesystem::path prefix(TempPrefix(fileName));
    const std::string head = prefix.filename().string();
    std::error_code ec;
    for (std::filesystem::directory_iterator it(prefix.parent_path(), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() == head.size() + 6 && name.starts_with(head))
            platform::DeleteFile(it->path().string());
    }
}

Kept& Store() {
    static Kept* kept = new Kept;
    return *kept;
}

// Read when first asked, once the run has said where it lies.
Kept& TheKept() {
    Kept* kept = &Store();
    if (kept->used && !kept->loaded) {
        kept->loaded = true;
        kept->fileName = ValidatorFileName(kept->dataFileName);
        RemoveLeftovers(kept->fileName);
        std::string text;
        if (std::FILE* f = std::fopen(kept->fileName.c_str(), "rb")) {
            char piece[1 << 14];
            size_t n;
            while ((n = std::fread(piece, 1, sizeof piece, f)) > 0) text.append(piece, n);
            std::fclose(f);
        }
        kept->validators = ParseValidators(text);
        kept->saved = std::chrono::steady_clock::now();
    }
    return *kept;
}

// The conditions of the planned fetches, for the threads that fetch ahead.
struct Noted {
    std::mutex mutex;
    std::unordered_map<std::string, pullpage::Conditions> conditions;
};

Noted& TheNoted() {
    static Noted* noted = new Noted;
    return *noted;
}

void Note(const std::string& path, const pullpage::Conditions& conditions) {
    Noted& noted = TheNoted();
    std::lock_guard<std::mutex> lock(noted.mutex);
    noted.conditions[path] = conditions;
}

// A value the fetchers take as a header; anything else is not sent.
std::string Sendable(const std::string& value) { return pullpage::FitsHeader(value) ? value : ""; }

// With a validator of the last fetch, what the server said then; without,
// the recorded date (an older run's, or a lost validators file).
pullpage::Conditions ConditionsFor(const std::string& path, const common::DataRecord* stored) {
    const Validators& validators = TheKept().validators;
    pullpage::Conditions conditions;
    if (auto it = validators.find(path); it != validators.end()) {
        if (pullpage::IsHttpDate(it->second.lastModified))
            conditions.ifModifiedSince = it->second.lastModified;
        conditions.ifNoneMatch = Sendable(it->second.etag);
    } else if (stored != nullptr) {
        conditions.ifModifiedSince = HttpDateOf(*stored);
    }
    return conditions;
}

}  // namespace

RefreshPlan PlanRefresh(const std::string& server, const std::string& path,
                        const std::string& localPath, ObjectKind kind) {
    RefreshPlan plan;
    const int position = LookupPath(path);
    if (position == 0) return plan;
    common::DataRecord stored;
    if (!ReadDataRecord(position, stored) || stored.server != server || stored.path != path)
        return plan;
    if (TheKept().refreshed.count(path) != 0) {
        plan.what = Refresh::Here;
        return plan;
    }
    plan.what = Refresh::Again;
    plan.recordAt = position;
    plan.hadCopy = platform::IsRegularFile(LocalPlaceOf(localPath, path, kind).file);
    // Without a copy there is nothing a condition could keep.
    if (plan.hadCopy) plan.conditions = ConditionsFor(path, &stored);
    Note(path, plan.conditions);
    return plan;
}

RefreshPlan PlanStartRefresh(const std::string& path, const std::string& localPath) {
    RefreshPlan plan;
    plan.what = Refresh::Again;
    plan.hadCopy =
        platform::IsRegularFile(LocalPlaceOf(localPath, path, ObjectKind::Document).file);
    if (plan.hadCopy) plan.conditions = ConditionsFor(path, nullptr);
    return plan;
}

pullpage::Conditions NotedConditions(const std::string& path) {
    Noted& noted = TheNoted();
    std::lock_guard<std::mutex> lock(noted.mutex);
    auto it = noted.conditions.find(path);
    return it == noted.conditions.end() ? pullpage::Conditions{} : it->second;
}

void MarkRefreshed(const std::string& path) { TheKept().refreshed.insert(path); }

void NoteValidator(const std::string& path, const Validator& validator) {
    Kept& kept = TheKept();
    // An entry without values says something too: the recorded date is
    // the fetch's own, not one to ask with.
    auto [held, added] = kept.validators.try_emplace(path, validator);
    if (!added) {
        if (held->second.lastModified == validator.lastModified &&
            held->second.etag == validator.etag)
            return;
        held->second = validator;
    }
    kept.changed = true;
    // A run killed loses at most a period's validators: asking without
    // them costs a transfer, never a wrong mirror.
    const auto period = std::chrono::milliseconds(kept.savePeriodMs);
    if (std::chrono::steady_clock::now() - kept.saved >= period) SaveValidators();
}

void KeepValidators(const RunConfig& config) {
    if (!config.update) return;
    Kept& kept = Store();
    kept.used = true;
    kept.dataFileName = config.dataFileName;
    kept.savePeriodMs = config.savePeriodMs;
}

void SaveValidators() {
    Kept& kept = TheKept();
    if (!kept.used) return;
    if (!kept.changed) return;
    kept.saved = std::chrono::steady_clock::now();
    const std::string text = FormatValidators(kept.validators);
    std::string temp = TempPrefix(kept.fileName) + "XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return;
    bool written = true;
    for (size_t done = 0; written && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        written = n > 0;
        if (written) done += static_cast<size_t>(n);
    }
    // On disk before the rename, so a crash leaves the old file or this one.
    written = written && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    if (written && std::rename(temp.c_str(), kept.fileName.c_str()) == 0) {
        kept.changed = false;
        return;
    }
    ::unlink(temp.c_str());
}

bool RewriteRecordDate(int64_t position, const common::DataRecord& object) {
    common::DataRecord stored;
    if (!ReadDataRecord(position, stored) || stored.server != object.server ||
        stored.path != object.path)
        return false;
    stored.year = object.year;
    stored.month = object.month;
    stored.day = object.day;
    stored.hour = object.hour;
    stored.minute = object.minute;
    stored.second = object.second;
    return WriteDataRecord(position, stored);
}

}  // namespace trawler

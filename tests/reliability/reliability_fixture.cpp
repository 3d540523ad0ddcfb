/*
 * Judges what a run of the robot left on disk. The database checks cut the two files into
 * fixed-size records, decode them and compare the entries with each other. The mirror check
 * compares the files on disk with the bodies the test server holds. Findings come back as lists of
 * text lines, so an empty list means no fault and Join turns a list into one string a test can
 * compare with "". The repairs drive another program through typed keys, and the process-group
 * wait reads /proc.
 */
#include "tests/reliability/reliability_fixture.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "common/records.h"
#include "common/siteconfig.h"
#include "tests/support/run.h"

namespace reliability {

namespace fs = std::filesystem;

namespace {

// The caller must make sure that at + N stays within bytes, because nothing is checked here. The
// loops in Data and Index do so through their end conditions.
template <size_t N>
std::array<unsigned char, N> Slice(const std::string& bytes, size_t at) {
    std::array<unsigned char, N> b;
    std::copy_n(reinterpret_cast<const unsigned char*>(bytes.data() + at), N, b.begin());
    return b;
}

// The array starts zero-filled, so bytes the encoder leaves alone compare as zero.
template <size_t N, typename R, typename Encode>
std::string Bytes(const R& record, Encode encode) {
    std::array<unsigned char, N> b{};
    encode(record, b);
    return std::string(reinterpret_cast<const char*>(b.data()), N);
}

// Record 0 is the header and is kept in the result, so a DatPos can be used directly as a
// subscript and loops over entries start at 1. A partial record at the end is dropped silently;
// PairFaults reports it from the file size instead.
std::vector<common::DataRecord> Data(const std::string& dat) {
    std::vector<common::DataRecord> out;
    for (size_t at = 0; at + common::kDataRecordSize <= dat.size(); at += common::kDataRecordSize)
        out.push_back(common::DecodeData(Slice<common::kDataRecordSize>(dat, at)));
    return out;
}

std::vector<common::IndexRecord> Index(const std::string& ndx) {
    std::vector<common::IndexRecord> out;
    for (size_t at = 0; at + common::kIndexRecordSize <= ndx.size(); at += common::kIndexRecordSize)
        out.push_back(common::DecodeIndex(Slice<common::kIndexRecordSize>(ndx, at)));
    return out;
}

// The web path a mirror file holds: the file's place relative to
// LocalPath is the path itself ("index.html" in a folder also stands for
// the folder's own address, which the fixture sites do not use).
std::string WebPathOf(const std::string& relative) { return "/" + relative; }

// A fetcher's report on its fetch, beside the file it fetched into.
bool IsReport(const std::string& name) {
    return std::regex_match(name, std::regex(R"(#(doc|robots|pic\d+|ahead\d+)\.tmp\.report)"));
}

// Only the last path component is examined, so a temporary file in a subfolder of the mirror is
// recognised too.
bool IsTemporary(const std::string& relative) {
    const std::string name = fs::path(relative).filename().string();
    return name == "#doc.tmp" || std::regex_match(name, std::regex(R"(#(pic|ahead)\d+\.tmp)")) ||
           name.rfind(".pullpage-", 0) == 0 || IsReport(name);
}

}  // namespace

std::string Join(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

std::vector<std::string> PairFaults(const std::string& dat, const std::string& ndx,
                                    bool noOwnerless) {
    std::vector<std::string> faults;
    const std::string datHeader =
        Bytes<common::kDataRecordSize>(common::DataHeader(), common::EncodeData);
    const std::string ndxHeader =
        Bytes<common::kIndexRecordSize>(common::IndexHeader(), common::EncodeIndex);
    // compare clamps its length to the file, so an empty or short file counts as a damaged header
    // rather than throwing.
    if (dat.compare(0, datHeader.size(), datHeader) != 0) faults.push_back("data header damaged");
    if (ndx.compare(0, ndxHeader.size(), ndxHeader) != 0) faults.push_back("index header damaged");
    if (dat.size() % common::kDataRecordSize != 0)
        faults.push_back("data file has a partial record");
    if (ndx.size() % common::kIndexRecordSize != 0)
        faults.push_back("index file has a partial record");
    const auto data = Data(dat);
    const auto index = Index(ndx);
    std::set<std::string> indexed;
    for (size_t i = 1; i < index.size(); ++i) {
        const auto& e = index[i];
        indexed.insert(e.path);
        // The test for values below 1 comes first, since a negative DatPos cast to size_t would
        // become huge, and 0 would name the header. With a header and three entries, data.size()
        // is 4 and the valid positions are 1 to 3.
        if (e.DatPos < 1 || static_cast<size_t>(e.DatPos) >= data.size()) {
            faults.push_back("index entry " + std::to_string(i) + " " + e.path + " points to " +
                             std::to_string(e.DatPos) + " of " + std::to_string(data.size() - 1));
        } else if (data[e.DatPos].path != e.path) {
            faults.push_back("index entry " + std::to_string(i) + " " + e.path +
                             " points to record of " + data[e.DatPos].path);
        }
    }
    for (size_t i = 1; i < data.size(); ++i) {
        if (data[i].path.empty()) faults.push_back("data entry " + std::to_string(i) + " is empty");
        // Every data entry must carry the year 1996 with all the other date fields zero; one
        // differing field is enough for a fault.
        if (data[i].year != 1996 || data[i].month || data[i].day || data[i].hour ||
            data[i].minute || data[i].second)
            faults.push_back("data entry " + std::to_string(i) + " has a foreign date");
        // Ownership goes by path, not by position. If records 1 and 2 share a path and a single
        // index entry points to 1, record 2 still counts as owned; Aligned notices that case by
        // the differing record counts.
        if (noOwnerless && !indexed.count(data[i].path))
            faults.push_back("data entry " + std::to_string(i) + " " + data[i].path +
                             " is ownerless");
    }
    return faults;
}

// Stricter than PairFaults about order but blind to contents: index positions 1, 2, 3 pass and 1,
// 3, 2 fail, while paths and headers are not looked at. Two empty files count as aligned, so use
// it together with PairFaults.
bool Aligned(const std::string& dat, const std::string& ndx) {
    const auto data = Data(dat);
    const auto index = Index(ndx);
    if (data.size() != index.size()) return false;
    for (size_t i = 1; i < index.size(); ++i)
        if (index[i].DatPos != static_cast<int32_t>(i)) return false;
    return true;
}

std::vector<std::string> MirrorFaults(CrawlFolder& folder,
                                      const std::vector<std::string>& reachable, bool complete,
                                      bool allowTemporaries) {
    std::vector<std::string> faults;
    const Files& served = folder.Served();
    std::set<std::string> seen;
    for (const std::string& file : folder.MirrorFiles()) {
        const std::string bytes = testsupport::ReadFile(folder.Mirror() + "/" + file);
        if (IsTemporary(file)) {
            if (!allowTemporaries) {
                faults.push_back("temporary file left: " + file);
                continue;
            }
            // A temporary name does not tell which object was being fetched, so the bytes may
            // match any served body. Reports and .pullpage- files are exempt from this, as the
            // condition below shows.
            bool whole = false;
            for (const auto& [path, body] : served) whole = whole || body == bytes;
            const std::string name = fs::path(file).filename().string();
            if (!whole && name.rfind(".pullpage-", 0) != 0 && !IsReport(name))
                faults.push_back("temporary file " + file + " is no served object");
            continue;
        }
        const std::string path = WebPathOf(file);
        auto found = served.find(path);
        if (found == served.end()) {
            faults.push_back("unexpected file in the mirror: " + file);
        } else if (found->second != bytes) {
            faults.push_back("mirror file differs from the served one: " + file + " (" +
                             std::to_string(bytes.size()) + " of " +
                             std::to_string(found->second.size()) + " bytes)");
        }
        // A file with wrong bytes is entered as well, so it is reported as differing and not a
        // second time as missing. Temporaries never get here and cannot stand in for a finished
        // file.
        seen.insert(path);
    }
    if (complete) {
        for (const std::string& path : reachable)
            if (!seen.count(path)) faults.push_back("missing from the mirror: " + path);
    }
    return faults;
}

std::vector<std::string> IndexedButMissing(CrawlFolder& folder) {
    std::vector<std::string> faults;
    const auto index =
        Index(testsupport::ReadFile(folder.Path() + "/" + folder.Site().server + ".ndx"));
    for (size_t i = 1; i < index.size(); ++i) {
        // The path in an index entry brings its own leading slash, so it is appended to the mirror
        // folder as it is.
        const std::string file = folder.Mirror() + index[i].path;
        if (!fs::is_regular_file(file))
            faults.push_back("index entry " + std::to_string(i) + " " + index[i].path +
                             " names an object that is not in the mirror");
    }
    return faults;
}

std::string RunRepairs(CrawlFolder& folder, int* exitCode) {
    testsupport::RunOptions options;
    options.cwd = folder.Path();
    options.timeoutMs = 60000;
    const std::string pair = " d" + folder.Site().server + "\r";
    // The ownerless pass reads typed-ahead keys as its own (a "q" ends
    // it), so it gets a session of its own whose keyboard input ends with
    // its key: the pass runs to its end, then the menu finds no more keys.
    options.input = pair + "o";
    testsupport::RunResult first =
        testsupport::RunProgram(testsupport::ProgramPath("curator"), {}, options);
    // Bad entries: an answer for every question it may ask; the blanks
    // left over show the menu again, and "q" quits.
    options.input = pair + "b" + std::string(64, ' ') + "q";
    testsupport::RunResult second =
        testsupport::RunProgram(testsupport::ProgramPath("curator"), {}, options);
    // The first session is meant to run out of keys, so its planned end is exit code 1 together
    // with the message; the second must leave through "q" with 0.
    const bool endedAsExpected = first.exitCode == 1 &&
                                 first.err.find("no more keyboard input") != std::string::npos &&
                                 second.exitCode == 0;
    if (exitCode)
        *exitCode = endedAsExpected ? 0 : (first.exitCode != 1 ? first.exitCode : second.exitCode);
    return first.out + first.err + second.out + second.err;
}

std::vector<std::string> RobotFolderFaults(CrawlFolder& folder) {
    std::vector<std::string> faults;
    const std::string server = folder.Site().server;
    // At least one digit is required: Trawler12.log is accepted, Trawler.log is reported.
    static const std::regex runFile(R"((Trawler\d+\.log|rbusy\.\d+))");
    for (const std::string& name : folder.RobotEntries()) {
        if (name == "Trawler.cfg" || name == common::kSiteFileName || name == server + ".dat" ||
            name == server + ".ndx" || name == "pullpage" || name == "mirror" ||
            std::regex_match(name, runFile))
            continue;
        faults.push_back("written outside LocalPath: " + name);
    }
    return faults;
}

namespace {

// A live (not zombie) process of the group: children of a killed robot
// are reparented, and a zombie that nobody reaps yet does no more harm.
bool GroupAlive(pid_t pgid) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Only the all-digit names in /proc are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string stat = testsupport::ReadFile(entry.path().string() + "/stat");
        // The command name stands in parentheses and may itself hold blanks or parentheses, so
        // parsing starts after the last one. From "812 (a) b) S 1 800" this leaves " S 1 800":
        // state S, parent 1, group 800.
        size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        long ppid = 0, pgrp = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %ld %ld", &state, &ppid, &pgrp) != 3)
            continue;
        if (pgrp == pgid && state != 'Z' && state != 'X') return true;
    }
    return false;
}

}  // namespace

bool WaitGroupGone(pid_t pgid, int timeoutMs) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The group is looked at before the clock, so a limit of 0 still succeeds when nothing is left
    // at the first look.
    while (GroupAlive(pgid)) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

int Trials(int fallback) {
    const char* text = std::getenv("RELIABILITY_TRIALS");
    // Text without a leading number gives 0, and like zero or a negative count it selects the
    // fallback.
    int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : fallback;
}

}  // namespace reliability

// Robot runs with UPDATE on, which keep a mirror current: objects the
// mirror holds are asked for again conditionally; what did not change is
// left alone, what changed replaces its copy, what is gone keeps it. And
// the pure parts: the validators file and the record's dates.
#include "trawler/update.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/trawler/crawl_fixture.h"

namespace crawltest {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

constexpr time_t kFirst = 1700000000;  // Tue, 14 Nov 2023 22:13:20 GMT
constexpr time_t kSecond = kFirst + 3600;

void Touch(const std::string& file, time_t when) {
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
}

// Serves `bytes` at `path` of the folder's site, dated `when`.
void Serve(CrawlFolder& folder, const std::string& path, const std::string& bytes, time_t when) {
    testsupport::WriteFile(folder.WebRoot() + path, bytes);
    Touch(folder.WebRoot() + path, when);
}

const Files kSite = {
    {"/index.html",
     "<a href=a.html>a</a><a href=b.html>b</a><a href=c.html>c</a><img src=p.gif>\n"},
    {"/a.html", "<p>a, first</p><img src=q.gif>\n"},
    {"/b.html", "<p>b</p>\n"},
    {"/c.html", "<p>c</p>\n"},
    {"/p.gif", PictureBytes("p")},
    {"/q.gif", PictureBytes("q")},
};

void DateAll(CrawlFolder& folder, time_t when) {
    for (const auto& [path, bytes] : folder.Served()) Touch(folder.WebRoot() + path, when);
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

Names RecordedPaths(const CrawlFolder& folder) {
    Names paths;
    const auto records = folder.DataRecords();
    for (size_t i = 1; i < records.size(); ++i) paths.push_back(records[i].path);
    return paths;
}

const common::DataRecord* RecordOf(const std::vector<common::DataRecord>& records,
                                   const std::string& path) {
    for (const common::DataRecord& r : records)
        if (r.path == path) return &r;
    return nullptr;
}

std::vector<int> DateOf(const common::DataRecord& r) {
    return {r.year, r.month, r.day, r.hour, r.minute, r.second};
}

// The date recorded for `path`; nothing when it is not recorded.
std::vector<int> DateOf(const std::vector<common::DataRecord>& records, const std::string& path) {
    const common::DataRecord* r = RecordOf(records, path);
    return r ? DateOf(*r) : std::vector<int>{};
}

// What a request for `target` carried in header `name` ("" when none),
// in the last request for it.
std::string SentHeader(const testsupport::HttpServer& server, const std::string& target,
                       const std::string& name) {
    const auto heads = server.RequestHeads();
    for (auto head = heads.rbegin(); head != heads.rend(); ++head) {
        if (head->rfind("GET " + target + " ", 0) != 0) continue;
        const size_t at = head->find("\r\n" + name + ": ");
        if (at == std::string::npos) return "";
        const size_t start = at + name.size() + 4;
        return head->substr(start, head->find("\r\n", start) - start);
    }
    return "";
}

// The log with the server's port, which differs from run to run, left out.
std::vector<std::string> Anonymous(std::vector<std::string> log, const std::string& server) {
    for (std::string& line : log)
        for (size_t at; (at = line.find(server)) != std::string::npos;)
            line.replace(at, server.size(), "SERVER");
    return log;
}

ino_t Inode(const std::string& file) {
    struct stat st {};
    return stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
}

const char* const kSetups[] = {
    "",
    "FETCHER builtin\r\n",
    "CONNECTIONS 4\r\n",
    "FETCHER builtin\r\nCONNECTIONS 4\r\n",
};

// Unchanged, changed, grown (a changed page names a new page) and gone,
// with both fetchers, one connection and four: the same mirror, records
// and log every time.
TEST(Update, ReplacesWhatChangedKeepsWhatIsGoneAndAsksOnlyWithConditions) {
    std::vector<std::string> logs;
    for (const char* setup : kSetups) {
        SCOPED_TRACE(setup);
        CrawlFolder folder(kSite);
        folder.Site().RecDepth = 2;
        folder.Server().SetValidation(testsupport::Validation{true, true, true});
        DateAll(folder, kFirst);
        const std::string settings = std::string(setup) + "UPDATE on\r\n";
        folder.Prepare(settings);
        testsupport::RunResult r = folder.RunUnattended();
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        const Names first = RecordedPaths(folder);
        EXPECT_EQ(first.size(), 5u);
        const auto records = folder.DataRecords();
        // The server's date, in UTC.
        EXPECT_EQ(DateOf(records, "/a.html"), (std::vector<int>{2023, 11, 14, 22, 13, 20}));
        EXPECT_TRUE(testsupport::Exists(folder.Path() + "/" + folder.Site().server + ".etag"));
        const ino_t bInode = Inode(folder.Mirror() + "/b.html");

        Serve(folder, "/a.html", "<p>a, second</p><img src=q.gif><a href=new.html>n</a>\n",
              kSecond);
        Serve(folder, "/q.gif", PictureBytes("q, second"), kSecond);
        Serve(folder, "/new.html", "<p>new</p>\n", kSecond);
        fs::remove(folder.WebRoot() + "/c.html");
        fs::remove(folder.Path() + "/Trawler1.log");
        const size_t asked = folder.Server().Requests().size();
        r = folder.RunUnattended();
        EXPECT_EQ(r.exitCode, 8) << r.out << r.err;  // the gone page counts as failed

        EXPECT_EQ(folder.MirrorFiles(), (Names{"a.html", "b.html", "c.html", "index.html",
                                               "new.html", "p.gif", "q.gif"}));
        EXPECT_EQ(testsupport::ReadFile(folder.Mirror() + "/a.html"),
                  "<p>a, second</p><img src=q.gif><a href=new.html>n</a>\n");
        EXPECT_EQ(testsupport::ReadFile(folder.Mirror() + "/q.gif"), PictureBytes("q, second"));
        EXPECT_EQ(testsupport::ReadFile(folder.Mirror() + "/c.html"), "<p>c</p>\n");
        EXPECT_EQ(Inode(folder.Mirror() + "/b.html"), bInode);  // not written again

        // No record for an update: only the new page is added.
        Names expected = first;
        expected.push_back("/new.html");
        EXPECT_EQ(RecordedPaths(folder), expected);
        EXPECT_EQ(folder.IndexRecords().size(), folder.DataRecords().size());
        const auto updated = folder.DataRecords();
        EXPECT_EQ(DateOf(updated, "/a.html"), (std::vector<int>{2023, 11, 14, 23, 13, 20}));
        EXPECT_EQ(DateOf(updated, "/b.html"), (std::vector<int>{2023, 11, 14, 22, 13, 20}));

        // Each object asked once, with the server's own validators.
        Names requests = folder.Server().Requests();
        requests.erase(requests.begin(), requests.begin() + static_cast<long>(asked));
        EXPECT_EQ(requests.size(), 7u) << testing::PrintToString(requests);
        EXPECT_EQ(SentHeader(folder.Server(), "/b.html", "If-Modified-Since"),
                  "Tue, 14 Nov 2023 22:13:20 GMT");
        EXPECT_NE(SentHeader(folder.Server(), "/b.html", "If-None-Match"), "");
        EXPECT_NE(SentHeader(folder.Server(), "/index.html", "If-None-Match"), "");
        EXPECT_EQ(SentHeader(folder.Server(), "/new.html", "If-None-Match"), "");

        const std::vector<std::string> log = folder.LogMessages();
        std::string missing;
        EXPECT_TRUE(InOrder(
            log,
            {"GetDoc: Object /index.html is up to date.", "GetPic: Object /p.gif is up to date.",
             "found ref: /new.html", "GetDoc: Object /a.html was updated.",
             "GetPic: Object /q.gif was updated.", "GetDoc: Object /b.html is up to date.",
             "GetDoc: Object /c.html is gone from the server; the local copy stays.",
             "no. objects got         : 3", "no. objects already here: 3",
             "no. objects failed      : 1"},
            &missing))
            << missing;
        EXPECT_FALSE(Has(log, "GetDoc: Object /new.html was updated."));
        if (logs.empty()) logs = Anonymous(log, folder.Site().server);
        EXPECT_EQ(Anonymous(log, folder.Site().server), logs);
    }
}

// A server that answers no condition, without Last-Modified: the same
// bytes come again, the copy stays, and the record's date is the time of
// the fetch; one that sends a date but ignores it is asked with it. A
// lost validators file only means asking by the recorded date.
TEST(Update, WhatTheServerDoesNotTellCostsATransferNeverTheMirror) {
    struct Case {
        const char* settings;
        testsupport::Validation validation;
        bool dropValidators;
        const char* dateSent;  // for /b.html
        const char* bLine;
        const char* startLine;
    };
    const char* const kSame = "is up to date (sent again unchanged).";
    const Case cases[] = {
        {"", {false, false, true}, false, "", kSame, kSame},
        {"FETCHER builtin\r\n",
         {true, true, false},
         false,
         "Tue, 14 Nov 2023 22:13:20 GMT",
         kSame,
         kSame},
        // The start document's only date was in the validators file: it is
        // asked for once without a condition.
        {"FETCHER builtin\r\n",
         {true, false, true},
         true,
         "Tue, 14 Nov 2023 22:13:20 GMT",
         "is up to date.",
         kSame},
        {"",
         {true, false, true},
         false,
         "Tue, 14 Nov 2023 22:13:20 GMT",
         "is up to date.",
         "is up to date."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.settings) + (c.dropValidators ? "without validators" : ""));
        CrawlFolder folder({{"/index.html", "<a href=b.html>b</a><img src=p.gif>\n"},
                            {"/b.html", "<p>b</p>\n"},
                            {"/p.gif", PictureBytes("p")}});
        folder.Site().RecDepth = 1;
        folder.Server().SetValidation(c.validation);
        DateAll(folder, kFirst);
        folder.Prepare(std::string(c.settings) + "UPDATE on\r\n");
        ASSERT_EQ(folder.RunUnattended().exitCode, 0);
        const std::string etag = folder.Path() + "/" + folder.Site().server + ".etag";
        if (c.dropValidators) fs::remove(etag);
        const auto before = folder.DataRecords();
        const ino_t bInode = Inode(folder.Mirror() + "/b.html");
        fs::remove(folder.Path() + "/Trawler1.log");
        const testsupport::RunResult r = folder.RunUnattended();
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(Inode(folder.Mirror() + "/b.html"), bInode);
        EXPECT_EQ(testsupport::ReadFile(folder.Mirror() + "/b.html"), "<p>b</p>\n");
        EXPECT_EQ(SentHeader(folder.Server(), "/b.html", "If-Modified-Since"), c.dateSent);
        const auto log = folder.LogMessages();
        EXPECT_TRUE(Has(log, std::string("GetDoc: Object /b.html ") + c.bLine));
        EXPECT_TRUE(Has(log, std::string("GetDoc: Object /index.html ") + c.startLine));
        EXPECT_TRUE(Has(log, "no. objects already here: 3"));
        EXPECT_EQ(RecordedPaths(folder), (Names{"/p.gif", "/b.html"}));
        const auto after = folder.DataRecords();
        const common::DataRecord* b = RecordOf(after, "/b.html");
        ASSERT_NE(b, nullptr);
        if (c.validation.lastModified) {
            EXPECT_EQ(DateOf(*b), (std::vector<int>{2023, 11, 14, 22, 13, 20}));
        } else {
            EXPECT_GE(b->year, 2024);  // the time of the fetch
            EXPECT_GE(b->month, 1);
        }
        EXPECT_TRUE(testsupport::Exists(etag));
        // No temporary file of the validators stays behind.
        for (const std::string& name : folder.RobotEntries()) EXPECT_NE(name.front(), '.') << name;
    }
}

// A changed start document replaces the mirror's copy, and what it names
// now is followed; a picture asked for again in the same run is here.
TEST(Update, AChangedStartDocumentReplacesItsCopy) {
    CrawlFolder folder({{"/index.html", "<a href=b.html>b</a><img src=p.gif>\n"},
                        {"/b.html", "<p>b</p><img src=p.gif>\n"},
                        {"/p.gif", PictureBytes("p")}});
    folder.Site().RecDepth = 1;
    folder.Server().SetValidation(testsupport::Validation{true, true, true});
    DateAll(folder, kFirst);
    folder.Prepare("FETCHER builtin\r\nUPDATE on\r\n");
    ASSERT_EQ(folder.RunUnattended().exitCode, 0);
    const std::string changed = "<a href=b.html>b</a><a href=d.html>d</a><img src=p.gif>\n";
    Serve(folder, "/index.html", changed, kSecond);
    Serve(folder, "/d.html", "<p>d</p>\n", kSecond);
    fs::remove(folder.Path() + "/Trawler1.log");
    const testsupport::RunResult r = folder.RunUnattended();
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(testsupport::ReadFile(folder.Mirror() + "/index.html"), changed);
    EXPECT_EQ(folder.MirrorFiles(), (Names{"b.html", "d.html", "index.html", "p.gif"}));
    EXPECT_EQ(RecordedPaths(folder), (Names{"/p.gif", "/b.html", "/d.html"}));
    const auto log = folder.LogMessages();
    std::string missing;
    EXPECT_TRUE(
        InOrder(log,
                {"GetPic: Object /p.gif is up to date.", "GetDoc: Object /index.html was updated.",
                 "GetDoc: Object /b.html is up to date.", "GetPic: Object /p.gif is already here.",
                 "no. objects got         : 2", "no. objects already here: 3"},
                &missing))
        << missing;
    const Names requests = folder.Server().Requests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "/p.gif"), 2);  // once in each run
}

// Without UPDATE a run is what it always was: nothing asked with a
// condition, the fixed date recorded, no validators file.
TEST(Update, WithoutTheKeyNothingChanges) {
    CrawlFolder folder(kSite);
    folder.Site().RecDepth = 1;
    folder.Server().SetValidation(testsupport::Validation{true, true, true});
    folder.Prepare();
    ASSERT_EQ(folder.RunUnattended().exitCode, 0);
    const std::string dat = folder.Path() + "/" + folder.Site().server + ".dat";
    const std::string pair = testsupport::ReadFile(dat);
    Serve(folder, "/b.html", "<p>b, changed</p>\n", kSecond);
    ASSERT_EQ(folder.RunUnattended().exitCode, 0);
    EXPECT_EQ(testsupport::ReadFile(dat), pair);
    EXPECT_EQ(testsupport::ReadFile(folder.Mirror() + "/b.html"), "<p>b</p>\n");
    for (const std::string& head : folder.Server().RequestHeads()) {
        EXPECT_EQ(head.find("If-"), std::string::npos) << head;
    }
    const auto records = folder.DataRecords();
    for (size_t i = 1; i < records.size(); ++i)
        EXPECT_EQ(DateOf(records[i]), (std::vector<int>{1996, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(testsupport::Exists(folder.Path() + "/" + folder.Site().server + ".etag"));
    EXPECT_TRUE(Has(folder.LogMessages(), "GetDoc: Object /b.html is already here."));
}

// Runs without the key after one with it: the records carry the server's
// dates, which the fixed date does not match, so the objects are fetched
// once more; their records take the fixed date in place, and the next run
// finds everything here again. No record is ever added twice.
TEST(Update, LeavingItOffAgainAddsNoRecord) {
    CrawlFolder folder(kSite);
    folder.Site().RecDepth = 1;
    folder.Server().SetValidation(testsupport::Validation{true, true, true});
    DateAll(folder, kFirst);
    folder.Prepare("UPDATE on\r\n");
    ASSERT_EQ(folder.RunUnattended().exitCode, 0);
    const Names recorded = RecordedPaths(folder);
    folder.Prepare();
    for (int run = 0; run < 2; ++run) {
        const testsupport::RunResult r = folder.RunUnattended();
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(RecordedPaths(folder), recorded) << "run " << run;
    }
    EXPECT_TRUE(Has(folder.LogMessages(), "GetDoc: Object /b.html is already here."));
    const auto records = folder.DataRecords();
    for (size_t i = 1; i < records.size(); ++i)
        EXPECT_EQ(DateOf(records[i]), (std::vector<int>{1996, 0, 0, 0, 0, 0}));
}

TEST(UpdateParts, ValidatorsFileReadsBackAsWritten) {
    using trawler::Validator;
    const trawler::Validators kept = {
        {"/a.html", Validator{"Tue, 14 Nov 2023 22:13:20 GMT", "\"12-abc\""}},
        {"/no date.gif", Validator{"", "W/\"x\""}},
        {"/nothing.html", Validator{"", ""}},
    };
    const std::string text = trawler::FormatValidators(kept);
    const trawler::Validators back = trawler::ParseValidators(text);
    ASSERT_EQ(back.size(), kept.size());
    for (const auto& [path, v] : kept) {
        EXPECT_EQ(back.at(path).lastModified, v.lastModified) << path;
        EXPECT_EQ(back.at(path).etag, v.etag) << path;
    }
    // What the lines cannot carry is left out, broken lines passed over.
    EXPECT_EQ(trawler::FormatValidators({{"/tab\there", Validator{}}}),
              trawler::FormatValidators({}));
    EXPECT_EQ(trawler::ParseValidators("# heading\n/one\tdate\n\tx\ty\n/two\ta\tb\tc\n/ok\t\t\"t\""
                                       "\r\n")
                  .size(),
              1u);
    EXPECT_EQ(trawler::ValidatorFileName("/data/www.example.org.dat"),
              "/data/www.example.org.etag");
    EXPECT_EQ(trawler::ValidatorFileName("/data.d/host:8080.DAT"), "/data.d/host:8080.etag");
}

TEST(UpdateParts, RecordDatesAndHttpDates) {
    common::DataRecord r;
    ASSERT_TRUE(trawler::SetRecordDate("Tue, 14 Nov 2023 22:13:20 GMT", r));
    EXPECT_EQ(DateOf(r), (std::vector<int>{2023, 11, 14, 22, 13, 20}));
    EXPECT_EQ(trawler::HttpDateOf(r), "Tue, 14 Nov 2023 22:13:20 GMT");
    EXPECT_FALSE(trawler::SetRecordDate("soon", r));
    EXPECT_EQ(r.year, 2023);  // untouched
    trawler::SetRecordDate(time_t{0}, r);
    EXPECT_EQ(trawler::HttpDateOf(r), "Thu, 01 Jan 1970 00:00:00 GMT");
    // The fixed date of runs without UPDATE, and what is no date, give none.
    struct NoDate {
        int year, month, day, hour, minute, second;
    };
    for (const NoDate& d :
         {NoDate{1996, 0, 0, 0, 0, 0}, NoDate{0, 0, 0, 0, 0, 0}, NoDate{2023, 2, 30, 0, 0, 0},
          NoDate{2023, 13, 1, 0, 0, 0}, NoDate{2023, 1, 1, 24, 0, 0}}) {
        common::DataRecord none;
        none.year = d.year, none.month = d.month, none.day = d.day;
        none.hour = d.hour, none.minute = d.minute, none.second = d.second;
        EXPECT_EQ(trawler::HttpDateOf(none), "") << d.year << "-" << d.month << "-" << d.day;
    }
}

}  // namespace
}  // namespace crawltest

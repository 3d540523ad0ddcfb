// End-to-end crawls: fixture sites mirrored from a local HTTP server
// through the real fetcher by `trawler`, one table of cases and one runner.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "tests/trawler/crawl_fixture.h"
#include "tests/trawler/startup_fixture.h"

namespace crawltest {
namespace {

// One row of a test table: the upper fields set up a crawl, the lower ones say what it must leave
// behind, and RunCase reads both. The rows use designated initialisers, which C++ wants in
// declaration order, so moving a field here breaks the tables. A field left out means "none", and
// that is checked too: a case without records expects a database holding just its first, empty
// entry.
struct Case {
    std::string name{};
    // Keyed by web path with its leading slash. RunCase looks up the values of mirror here to
    // learn which bytes a mirrored file should hold.
    Files files{};
    std::function<void(common::SiteConfig&)> site{};
    std::string settings{};  // extra lines of Trawler.cfg
    // Empty: unattended ("-u"). Otherwise the run is attended, on a
    // terminal: each step waits for its text on the screen, then types.
    std::vector<std::pair<std::string, std::string>> dialogue{};
    // Keys are relative to the mirror and have no leading slash. A file named here and in mirror
    // must still hold these bytes after the run, whatever the server offers for it.
    std::map<std::string, std::string> before{};  // mirror files present before the run
    // The whole mirror, not a sample: a file missing from this list fails the case. The web path
    // may be empty for a file that is also in before, since it is then not looked up.
    std::map<std::string, std::string> mirror{};  // local file -> web path it holds
    // The start document gets no record when a run first fetches it, so it is absent here unless a
    // followed link leads back to it, as in the depth 2 case.
    std::vector<std::string> records{};           // database paths, in order
    // The full list, failed requests included. A reference that is skipped or excluded must not
    // show up here.
    std::vector<std::string> requests{};          // what the server was asked, in order
    std::vector<std::string> log{};               // log messages, in this order
    // Checked for unattended runs only. LimitCase fills this for attended cases as well, where
    // RunCase returns before reading it.
    std::vector<std::string> out{};               // lines on standard output, in this order
    std::vector<std::string> notOut{};            // lines that must not appear
    // The counts from the closing log lines. got includes the start document, so one page with
    // three pictures gives 4. A failed count above 0 also changes the exit code RunCase expects.
    int got = 0, skipped = 0, failed = 0;
};

// Splits program output into lines that can be compared whole. Empty lines inside the text are
// kept, while a final newline adds no empty line: "a \r\n\nb\n" gives "a", "" and "b".
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline ends at the end of the text. start then becomes size + 1,
        // which ends the loop.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // The carriage return has to go before the spaces, because padding stands in front of it:
        // "50%  \r" becomes "50%  " and then "50%". In the other order the spaces would stay.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        while (!line.empty() && line.back() == ' ') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// The closing log lines of a run, shared with the start-up tests.
std::vector<std::string> Closing(int got, int skipped, int failed) {
    return trawlertest::ClosingMessages(got, skipped, failed);
}

// Runs one case in a folder and server of its own, then compares mirror, folder, requests,
// database, log and output with the row. A failed ASSERT leaves just this function, so the loops
// in the tests go on with the next case; SCOPED_TRACE puts the case name into each failure
// message.
void RunCase(const Case& c) {
    SCOPED_TRACE(c.name);
    CrawlFolder folder(c.files);
    if (c.site) c.site(folder.Site());
    // Site changes come before Prepare and old mirror files after it. The other tests here also
    // finish their site settings before they call Prepare.
    folder.Prepare(c.settings);
    for (const auto& [file, bytes] : c.before)
        testsupport::WriteFile(folder.Mirror() + "/" + file, bytes);

    // A run in which some object could not be got says so in its exit code.
    const int exitCode = c.failed > 0 ? 8 : 0;
    // Stays empty in an attended run, where the session holds the screen. The output checks at the
    // end are skipped for that reason.
    testsupport::RunResult result;
    if (c.dialogue.empty()) {
        result = folder.RunUnattended();
        ASSERT_EQ(result.exitCode, exitCode) << result.err << result.out;
    } else {
        auto session = folder.Start({kNick});
        // Keys are sent only once their question is on the screen, so no answer can reach an
        // earlier prompt. A step whose text does not come in time ends the case with a dump of the
        // screen.
        for (const auto& [text, keys] : c.dialogue) {
            ASSERT_TRUE(session->WaitForText(text, kWait)) << "waiting for " << text << "\n"
                                                           << session->Dump();
            session->SendKeys(keys);
        }
        ASSERT_EQ(session->WaitExit(120000), exitCode) << session->Dump();
    }

    // The mirror, byte by byte, and nothing else in it or beside it.
    std::vector<std::string> expectedFiles;
    // The map hands out its files in byte order, capitals before small letters, and the listing is
    // compared in that order.
    for (const auto& [file, source] : c.mirror) {
        expectedFiles.push_back(file);
        // Bytes from before the run win over the served ones. For old.gif the server offers a new
        // picture, yet "kept as it was" is expected. A source that is in neither map yields "?",
        // so a mistyped web path in a table shows up as a mismatch.
        std::string expected = c.before.count(file)    ? c.before.at(file)
                               : c.files.count(source) ? c.files.at(source)
                                                       : "?";
        std::string have = testsupport::ReadFile(folder.Mirror() + "/" + file);
        // Compared as a truth value, so that a mismatch prints the two sizes and not the raw bytes
        // of a picture.
        EXPECT_TRUE(have == expected)
            << file << ": " << have.size() << " bytes, not the " << expected.size() << " served";
    }
    EXPECT_EQ(folder.MirrorFiles(), expectedFiles) << result.out;
    const std::string server = folder.Site().server;
    // An exact list: a temporary file left beside these seven entries fails the case, after a run
    // with failed objects as well.
    EXPECT_EQ(folder.RobotEntries(),
              (std::vector<std::string>{server + ".dat", server + ".ndx", "Trawler.cfg",
                                        "Trawler.site.dat", "Trawler1.log", "mirror", "pullpage"}));

    // Compared in order of arrival, which fixes the order of the walk: a page's pictures are asked
    // for before the documents it links to.
    EXPECT_EQ(folder.Server().Requests(), c.requests);

    // Each fetched object once, aligned, dated 1996.
    auto data = folder.DataRecords();
    auto index = folder.IndexRecords();
    // Both files start with an entry that stands for no object, hence the one extra. These have to
    // be ASSERTs: the loop below runs to data.size() and indexes c.records and index with it, so
    // unequal sizes would read past the end.
    ASSERT_EQ(data.size(), c.records.size() + 1);
    ASSERT_EQ(index.size(), c.records.size() + 1);
    EXPECT_EQ(data[0].server, "init");
    EXPECT_EQ(index[0].path, "");
    EXPECT_EQ(index[0].DatPos, 0);
    // Data and index entries pair up one to one: index entry i names the same path as data entry i
    // and points to position i.
    for (size_t i = 1; i < data.size(); ++i) {
        const std::string& path = c.records[i - 1];
        EXPECT_EQ(data[i].server, server);
        EXPECT_EQ(data[i].path, path);
        // The directory keeps its closing slash and the name has none: "/img/p.gif" splits into
        // "/img/" and "p.gif", and "/logo.gif" into "/" and "logo.gif".
        EXPECT_EQ(data[i].PathDir, path.substr(0, path.rfind('/') + 1));
        EXPECT_EQ(data[i].PathName, path.substr(path.rfind('/') + 1));
        EXPECT_EQ(data[i].year, 1996);
        EXPECT_EQ(data[i].month + data[i].day + data[i].hour + data[i].minute + data[i].second, 0);
        EXPECT_EQ(index[i].path, path);
        EXPECT_EQ(index[i].DatPos, static_cast<int>(i));
    }

    std::vector<std::string> log = c.log;
    // The opening message differs between the two ways of starting. It goes in front of the case's
    // own lines and the closing counts go behind them, so the messages of the case must lie
    // between the two. Other messages may stand in between.
    log.insert(log.begin(), c.dialogue.empty()
                                ? "version 0.75 early Beta started in unattended mode."
                                : "version 0.75 early Beta start.");
    for (const std::string& line : Closing(c.got, c.skipped, c.failed)) log.push_back(line);
    std::string missing;
    EXPECT_TRUE(InOrder(folder.LogMessages(), log, &missing)) << "log lacks, in order: " << missing;

    if (!c.dialogue.empty()) return;  // the screen was checked on the way
    std::vector<std::string> out = Lines(result.out);
    EXPECT_TRUE(InOrder(out, c.out, &missing)) << "output lacks, in order: " << missing;
    // Whole lines are compared, after Lines has cut the trailing spaces. A longer line that merely
    // contains the text does not count.
    for (const std::string& line : c.notOut) {
        EXPECT_EQ(std::count(out.begin(), out.end(), line), 0) << line;
    }
}

// A small site: the start document links to two documents and names
// three pictures; the linked documents link on.
Files SmallSite() {
    // The references mix quoted and bare, relative, rooted and climbing forms. Two links lead
    // back, /b.html to the start and /sub/c.html to /a.html, and /img/p.gif is named by two pages.
    // The counts in the depth cases rest on these repeats, so a changed link here changes them.
    return {
        {"/index.html",
         "<html><body background=bg.jpg>\n<a href=a.html>A</a> <a href=\"/b.html\">B</a>\n"
         "<img src=logo.gif> <img src=\"img/p.gif\">\n</body></html>\n"},
        {"/a.html", "<a href=sub/c.html>C</a><img src=img/p.gif><img src=a.gif>\n"},
        {"/b.html", "<a href=index.html>home</a>\n"},
        {"/sub/c.html", "<a href=../a.html>up</a>\n<img src=../img/c.gif>\n"},
        {"/logo.gif", PictureBytes("logo")},
        {"/bg.jpg", PictureBytes("bg")},
        {"/img/p.gif", PictureBytes("p")},
        {"/a.gif", PictureBytes("a")},
        {"/img/c.gif", PictureBytes("c")},
    };
}

std::function<void(common::SiteConfig&)> Depth(int d) {
    // The depth is captured by value, because the function is called after Depth has returned.
    return [d](common::SiteConfig& s) { s.RecDepth = d; };
}

std::map<std::string, std::string> Same(const std::vector<std::string>& files) {
    std::map<std::string, std::string> m;
    // For files stored under their own web path: "img/p.gif" maps to "/img/p.gif". A file whose
    // name differs from its address needs a mirror entry written by hand.
    for (const std::string& f : files) m[f] = "/" + f;
    return m;
}

// At depth 0 links are logged but not fetched. At depth 1 /a.html names /img/p.gif again, the one
// skipped object. At depth 2 /b.html leads back to the start document, which is fetched a second
// time and now recorded: ten requests for nine files. Its three pictures are here by then, so
// skipped is 1 + 3 = 4. The background picture comes last although the page names it first.
TEST(Crawl, DepthDecidesWhatIsMirrored) {
    const Case cases[] = {
        {.name = "depth 0",
         .files = SmallSite(),
         .site = Depth(0),
         .mirror = Same({"bg.jpg", "img/p.gif", "index.html", "logo.gif"}),
         .records = {"/logo.gif", "/img/p.gif", "/bg.jpg"},
         .requests = {"/index.html", "/logo.gif", "/img/p.gif", "/bg.jpg"},
         .log = {"found ref: /a.html", "found ref: /b.html", "found ref: /logo.gif",
                 "found ref: /img/p.gif", "found ref: /bg.jpg"},
         .notOut = {"Recursion depth: 1"},
         .got = 4},
        {.name = "depth 1",
         .files = SmallSite(),
         .site = Depth(1),
         .mirror =
             Same({"a.gif", "a.html", "b.html", "bg.jpg", "img/p.gif", "index.html", "logo.gif"}),
         .records = {"/logo.gif", "/img/p.gif", "/bg.jpg", "/a.html", "/a.gif", "/b.html"},
         .requests = {"/index.html", "/logo.gif", "/img/p.gif", "/bg.jpg", "/a.html", "/a.gif",
                      "/b.html"},
         .log = {"found ref: /a.html", "found ref: /bg.jpg", "found ref: /sub/c.html",
                 "found ref: /img/p.gif", "found ref: /a.gif",
                 "GetPic: Object /img/p.gif is already here.", "found ref: /index.html"},
         .out = {"Recursion depth: 1", "Nr. of objects to get: 2", "Total: 50%", "Total: 100%"},
         .got = 7,
         .skipped = 1},
        {.name = "depth 2",
         .files = SmallSite(),
         .site = Depth(2),
         .mirror = Same({"a.gif", "a.html", "b.html", "bg.jpg", "img/c.gif", "img/p.gif",
                         "index.html", "logo.gif", "sub/c.html"}),
         .records = {"/logo.gif", "/img/p.gif", "/bg.jpg", "/a.html", "/a.gif", "/sub/c.html",
                     "/img/c.gif", "/b.html", "/index.html"},
         .requests = {"/index.html", "/logo.gif", "/img/p.gif", "/bg.jpg", "/a.html", "/a.gif",
                      "/sub/c.html", "/img/c.gif", "/b.html", "/index.html"},
         .log = {"found ref: /sub/c.html", "found ref: /a.html", "found ref: /img/c.gif",
                 "found ref: /index.html", "GetPic: Object /logo.gif is already here.",
                 "GetPic: Object /img/p.gif is already here.",
                 "GetPic: Object /bg.jpg is already here."},
         .out = {"Recursion depth: 1", "Total: 50%", "Recursion depth: 2", "Part.: 100%",
                 "Total: 100%", "Recursion depth: 2", "Part.: 100%"},
         .got = 10,
         .skipped = 4},
    };
    for (const Case& c : cases) RunCase(c);
}

// Excluded objects and other servers' addresses count neither as skipped nor as failed. Dead links
// do count as failed, but leave no file and no record, and the crawl goes on to /there.html. In
// the last case each way of climbing above the root ends at the root: seen from /sub/page.html,
// "../../../x.html" is /x.html, and backslashes and "%2e%2e" work like "/" and "..".
TEST(Crawl, ReferencesThatAreNotFetched) {
    const Case cases[] = {
        {.name = "external and excluded",
         .files = {{"/index.html",
                    "<a href=http://127.0.0.1:1/x.html><a href=\"HTTP://own/y.html\">"
                    "<a href=private/p.html><a href=ok.html><img src=private/q.gif>\n"},
                   {"/ok.html", "<p>ok</p>\n"},
                   {"/private/p.html", "secret\n"},
                   {"/private/q.gif", PictureBytes("q")}},
         .site =
             [](common::SiteConfig& s) {
                 s.RecDepth = 1;
                 s.DoNotGet[0] = "1";
                 // One word shuts out the link and the picture under /private/ alike. The server
                 // does have both, so fetching either would show in the requests and in the
                 // mirror.
                 s.DoNotGet[1] = "private";
             },
         .mirror = Same({"index.html", "ok.html"}),
         .records = {"/ok.html"},
         .requests = {"/index.html", "/ok.html"},
         .log = {"NOT getting /private/p.html because you told me so.", "found ref: /ok.html",
                 "NOT getting /private/q.gif because you told me so."},
         .out = {"NOT getting: /private/p.html", "because you told me so."},
         .got = 2},
        {.name = "dead links",
         .files = {{"/index.html", "<a href=missing.html><a href=there.html><img src=gone.gif>\n"},
                   {"/there.html", "here\n"}},
         .site = Depth(1),
         .mirror = Same({"index.html", "there.html"}),
         .records = {"/there.html"},
         .requests = {"/index.html", "/gone.gif", "/missing.html", "/there.html"},
         .log = {"could not get /gone.gif (fetcher exit code 100)",
                 "could not get /missing.html (fetcher exit code 100)"},
         .out = {"could not get /gone.gif (fetcher exit code 100)"},
         .got = 2,
         .failed = 2},
        {.name = "climbing references stay inside",
         .files = {{"/index.html", "<a href=sub/page.html>\n"},
                   {"/sub/page.html",
                    "<a href=../../../x.html><img src=..\\..\\..\\pic.gif>"
                    "<a href=\"%2e%2e/%2E%2e/y.html\"><a href=/../../z.html>\n"},
                   {"/x.html", "x\n"},
                   {"/y.html", "y\n"},
                   {"/z.html", "z\n"},
                   {"/pic.gif", PictureBytes("pic")}},
         .site = Depth(2),
         .mirror = Same({"index.html", "pic.gif", "sub/page.html", "x.html", "y.html", "z.html"}),
         .records = {"/sub/page.html", "/pic.gif", "/x.html", "/y.html", "/z.html"},
         .requests = {"/index.html", "/sub/page.html", "/pic.gif", "/x.html", "/y.html", "/z.html"},
         .log = {"found ref: /x.html", "found ref: /y.html", "found ref: /z.html",
                 "found ref: /pic.gif"},
         .got = 6},
    };
    for (const Case& c : cases) RunCase(c);
}

// Documents wait for their place under a name no mirror file can have, so
// a site's own /tmp.html is mirrored, and a tmp.html an older run left is
// a mirror file like any other: never scanned, never replaced.
TEST(Crawl, TmpHtmlIsAnOrdinaryName) {
    // In the second case the server really offers /stale.html. Had the old tmp.html been read for
    // links, a request for that page would appear beside /index.html. The old file's web path is
    // left empty, as its bytes are taken from before.
    const Case cases[] = {
        {.name = "a site page /tmp.html",
         .files = {{"/index.html", "<a href=tmp.html><img src=t.gif>\n"},
                   {"/tmp.html", "<a href=u.html>\n"},
                   {"/u.html", "u\n"},
                   {"/t.gif", PictureBytes("t")}},
         .site = Depth(2),
         .mirror = Same({"index.html", "t.gif", "tmp.html", "u.html"}),
         .records = {"/t.gif", "/tmp.html", "/u.html"},
         .requests = {"/index.html", "/t.gif", "/tmp.html", "/u.html"},
         .got = 4},
        {.name = "a stale tmp.html",
         .files = {{"/index.html", "<p>no links</p>\n"}, {"/stale.html", "stale\n"}},
         .site = Depth(1),
         .before = {{"tmp.html", "<a href=stale.html><img src=stale.gif>\n"}},
         .mirror = {{"index.html", "/index.html"}, {"tmp.html", ""}},
         .requests = {"/index.html"},
         .got = 1},
    };
    for (const Case& c : cases) RunCase(c);
}

TEST(Crawl, PicturesNeverCollideOrReplace) {
    // Equal names in different folders, and names that differ only in case, must end up as
    // separate files, which needs a file system that tells case apart. old.gif has a file but no
    // record when the run starts: it is requested, recorded and counted among the seven got, yet
    // its old bytes stay.
    const Case c = {
        .name = "same names",
        .files = {{"/index.html",
                   "<img src=a/logo.gif><img src=b/logo.gif><img src=logo.gif>"
                   "<img src=LOGO.GIF><img src=pics/LOGO.GIF><img src=old.gif>\n"},
                  {"/a/logo.gif", PictureBytes("a-logo")},
                  {"/b/logo.gif", PictureBytes("b-logo")},
                  {"/logo.gif", PictureBytes("root-logo")},
                  {"/LOGO.GIF", PictureBytes("root-LOGO")},
                  {"/pics/LOGO.GIF", PictureBytes("pics-LOGO")},
                  {"/old.gif", PictureBytes("new")}},
        .before = {{"old.gif", "kept as it was"}},
        .mirror = {{"LOGO.GIF", "/LOGO.GIF"},
                   {"a/logo.gif", "/a/logo.gif"},
                   {"b/logo.gif", "/b/logo.gif"},
                   {"index.html", "/index.html"},
                   {"logo.gif", "/logo.gif"},
                   {"old.gif", ""},
                   {"pics/LOGO.GIF", "/pics/LOGO.GIF"}},
        .records = {"/a/logo.gif", "/b/logo.gif", "/logo.gif", "/LOGO.GIF", "/pics/LOGO.GIF",
                    "/old.gif"},
        .requests = {"/index.html", "/a/logo.gif", "/b/logo.gif", "/logo.gif", "/LOGO.GIF",
                     "/pics/LOGO.GIF", "/old.gif"},
        .got = 7,
    };
    RunCase(c);
}

// Four links and three pictures (four picture entries with the empty
// background entry) against limits of two.
Case LimitCase(const std::string& name, const std::string& settings, const std::string& keys,
               const std::vector<std::string>& links, const std::vector<std::string>& pics,
               bool risk) {
    // Both questions carry the limit in their text, so the 2 here has to agree with MaxNrPics and
    // MaxNrLinks below.
    const std::string picQuestion = "(G)et only 2 pics, get (a)ll pics or (q)uit this loop?";
    const std::string linkQuestion = "(G)et only 2 links, get (a)ll links or (q)uit this loop?";
    Case c;
    c.name = name;
    c.files = {{"/index.html",
                "<a href=l1.html><a href=l2.html><a href=l3.html><a href=l4.html>"
                "<img src=p1.gif><img src=p2.gif><img src=p3.gif>\n"}};
    for (int i = 1; i <= 4; ++i)
        c.files["/l" + std::to_string(i) + ".html"] = "l" + std::to_string(i) + "\n";
    for (int i = 1; i <= 3; ++i)
        c.files["/p" + std::to_string(i) + ".gif"] = PictureBytes("p" + std::to_string(i));
    c.site = [](common::SiteConfig& s) {
        s.RecDepth = 1;
        s.MaxNrLinks = 2;
        s.MaxNrPics = 2;
    };
    c.settings = settings;
    // No keys means an unattended run, answered from settings. Otherwise keys holds two
    // characters, the first for the pictures and the second for the links, the order in which the
    // questions appear.
    if (!keys.empty()) {
        c.dialogue = {{"Do you like that (y/n)?", "y"},
                      {picQuestion, keys.substr(0, 1)},
                      {linkQuestion, keys.substr(1, 1)}};
    }
    // The start document is mirrored and requested but gets no record, so it is entered here by
    // hand and not through the loops.
    c.mirror["index.html"] = "/index.html";
    c.requests = {"/index.html"};
    // Pictures go in before links, because records and requests are compared in order. substr(1)
    // drops the leading slash: "/p1.gif" is stored as "p1.gif".
    for (const std::string& p : pics) {
        c.mirror[p.substr(1)] = p;
        c.records.push_back(p);
        c.requests.push_back(p);
    }
    for (const std::string& l : links) {
        c.mirror[l.substr(1)] = l;
        c.records.push_back(l);
        c.requests.push_back(l);
    }
    c.out = {"I shall get 4 pics, but you allowed me to get just 2.", picQuestion,
             "I shall get 4 links, but you allowed me to get just 2.", linkQuestion};
    // Position 2 is right behind the picture question and before the line about the links, so the
    // warning must follow the first answer. Without risk it must not appear anywhere.
    if (risk) c.out.insert(c.out.begin() + 2, "okay, on your own risk...");
    if (!risk) c.notOut = {"okay, on your own risk..."};
    // One for the start document: the answer g gives 1 + 2 + 2 = 5, a gives 1 + 4 + 3 = 8, and q
    // leaves 1.
    c.got = static_cast<int>(1 + links.size() + pics.size());
    return c;
}

// g takes the first two in page order, q takes none, and a takes everything with a warning. Any
// other answer tried here, Enter included, also takes everything but prints no warning. Capital
// and small letters mean the same, and without a setting the unattended answer is g.
TEST(Crawl, LimitQuestions) {
    const std::vector<std::string> all = {"/l1.html", "/l2.html", "/l3.html", "/l4.html"};
    const std::vector<std::string> two = {"/l1.html", "/l2.html"};
    const std::vector<std::string> pics = {"/p1.gif", "/p2.gif", "/p3.gif"};
    const std::vector<std::string> twoPics = {"/p1.gif", "/p2.gif"};
    const Case cases[] = {
        LimitCase("unattended default g", "", "", two, twoPics, false),
        LimitCase("unattended a", "ANSWMAXLINKS A\r\nANSWMAXPICS a\r\n", "", all, pics, true),
        LimitCase("unattended q", "ANSWMAXLINKS q\r\nANSWMAXPICS Q\r\n", "", {}, {}, false),
        LimitCase("unattended other", "ANSWMAXLINKS x\r\nANSWMAXPICS 7\r\n", "", all, pics, false),
        LimitCase("asked g", "", "Gg", two, twoPics, false),
        LimitCase("asked a", "", "aA", all, pics, true),
        LimitCase("asked q", "", "qQ", {}, {}, false),
        LimitCase("asked Enter", "", "\r\r", all, pics, false),
    };
    for (const Case& c : cases) RunCase(c);
}

// Written out because RunCase starts just one run in its folder. The first run equals the depth 1
// case; the second must leave database and mirror as they were.
TEST(Crawl, SecondRunSkipsWhatIsHere) {
    CrawlFolder folder(SmallSite());
    folder.Site().RecDepth = 1;
    folder.Prepare();
    ASSERT_EQ(folder.RunUnattended().exitCode, 0);
    // The raw bytes are kept, so a record that was rewritten or added by the second run would be
    // noticed.
    const std::string dataBefore =
        testsupport::ReadFile(folder.Path() + "/" + folder.Site().server + ".dat");
    const std::vector<std::string> mirrorBefore = folder.MirrorFiles();

    auto second = folder.RunUnattended();
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(testsupport::ReadFile(folder.Path() + "/" + folder.Site().server + ".dat"),
              dataBefore);
    EXPECT_EQ(folder.MirrorFiles(), mirrorBefore);
    // The first, empty entry and six objects.
    EXPECT_EQ(folder.DataRecords().size(), 7u);
    // Only the start document is fetched again.
    auto requests = folder.Server().Requests();
    // The server's list covers both runs: seven requests from the first and one from the second.
    ASSERT_EQ(requests.size(), 8u);
    EXPECT_EQ(requests.back(), "/index.html");

    // The seven objects already here are /logo.gif, /img/p.gif, /bg.jpg, /a.html, /img/p.gif once
    // more, /a.gif and /b.html. A picture named by two pages is counted at each of them.
    auto log = folder.LogMessages();
    std::string missing;
    EXPECT_TRUE(InOrder(
        log,
        {"version 0.75 early Beta started in unattended mode.",
         "GetPic: Object /logo.gif is already here.", "GetPic: Object /img/p.gif is already here.",
         "GetPic: Object /bg.jpg is already here.", "GetDoc: Object /a.html is already here.",
         // Read again from the mirror for its pictures, which are here too.
         "GetPic: Object /img/p.gif is already here.", "GetPic: Object /a.gif is already here.",
         "GetDoc: Object /b.html is already here.", "no. objects got         : 1",
         "no. objects already here: 7", "no. objects failed      : 0"},
        &missing))
        << missing;
}

// Names the content type outright, which matters for routes such as /about and /page.php?id=3,
// whose addresses have no .html ending.
testsupport::HttpResponse Html(const std::string& body) {
    testsupport::HttpResponse response;
    response.body = body;
    response.headers["Content-Type"] = "text/html";
    return response;
}

// The mirror's files, each with its bytes, and nothing else in it.
void ExpectMirror(const CrawlFolder& folder, const std::map<std::string, std::string>& files) {
    // The names come out of the map in sorted order, which is the order the mirror listing is
    // compared in.
    std::vector<std::string> names;
    for (const auto& [file, bytes] : files) {
        names.push_back(file);
        EXPECT_TRUE(testsupport::ReadFile(folder.Mirror() + "/" + file) == bytes) << file;
    }
    EXPECT_EQ(folder.MirrorFiles(), names);
}

// Every link taken, and full addresses of the site's own server: folder
// addresses, addresses without an ending ("/about" beside "/about/team"),
// a query, a download and an address sent on to its folder all find their
// places; other servers, user names and fragments are not followed. Both
// fetchers, one connection and four, give the same mirror, pair and log.
TEST(Crawl, EveryLinkAndFullAddressesOfTheOwnServer) {
    // The contents include a zero byte. The string is therefore built with an explicit length,
    // less the terminator; built from the pointer alone it would stop at that zero and no longer
    // test a binary download.
    static constexpr char kManual[] = "%PDF-1.4\n\0\x01\xff binary";
    const std::string manual(kManual, sizeof kManual - 1);
    const std::string about = "<a href=about/team>team</a>\n";
    const std::string team = "<a href=\"/about\">up</a>\n";
    const std::string page = "<img src=q.gif>\n";
    const std::string news = "<a href=item.html>item</a>\n";
    // Filled by the first setup and compared with by the later ones, so they must live outside the
    // loop. firstRequests being empty also marks the first round.
    std::vector<std::string> firstLog, firstRequests;
    for (const char* setup :
         {"", "FETCHER builtin\r\n", "CONNECTIONS 4\r\n", "FETCHER builtin\r\nCONNECTIONS 4\r\n"}) {
        SCOPED_TRACE(setup);
        CrawlFolder folder({{"/blog/index.html", "<p>blog</p>\n"},
                            {"/files/manual.pdf", manual},
                            {"/logo.gif", PictureBytes("logo")},
                            {"/q.gif", PictureBytes("q")},
                            {"/news/index.html", news},
                            {"/news/item.html", "item\n"}});
        // The start page holds the server's own address, which is known only once the folder
        // exists. That is why it is added as a route and not among the files above.
        const std::string own = folder.Site().server;
        const std::string start = "<a href=/blog/><a href=about><a href=\"http://" + own +
                                  "/about/team\"><a href=page.php?id=3><a href=//" + own +
                                  "/files/manual.pdf><img src=\"HTTP://" + own +
                                  "/logo.gif\"><a href=http://other.invalid/x.html>"
                                  "<a href=\"http://user@" +
                                  own + "/secret.html\"><a href=#top><a href=news>\n";
        folder.Server().Route("/index.html", Html(start));
        folder.Server().Route("/about", Html(about));
        folder.Server().Route("/about/team", Html(team));
        folder.Server().Route("/page.php?id=3", Html(page));
        // The address without its slash is sent on to /news/. Both requests are expected, but the
        // record keeps "/news". The link item.html must be resolved against the final address,
        // giving /news/item.html; against "/news" it would become /item.html, which is not served.
        folder.Server().Route("/news",
                              testsupport::HttpResponse{301, "", {{"Location", "/news/"}}, 0});
        // Two levels are needed for /about/team as reached from /about, and for /news/item.html.
        // /about/team is also linked from the start page, and that second meeting yields the
        // "already here" message.
        folder.Site().RecDepth = 2;
        folder.Prepare(std::string("DOCUMENTS any\r\nABSOLUTE on\r\n") + setup);
        const testsupport::RunResult result = folder.RunUnattended();
        ASSERT_EQ(result.exitCode, 0) << result.err << result.out;

        // A page without an ending becomes index.html in a folder of its name. /about could not be
        // a plain file, since about/ must also hold team. The query stays part of the file name.
        ExpectMirror(folder, {{"about/index.html", about},
                              {"about/team/index.html", team},
                              {"blog/index.html", "<p>blog</p>\n"},
                              {"files/manual.pdf", manual},
                              {"index.html", start},
                              {"logo.gif", PictureBytes("logo")},
                              {"news/index.html", news},
                              {"news/item.html", "item\n"},
                              {"page.php?id=3", page},
                              {"q.gif", PictureBytes("q")}});
        std::vector<std::string> records;
        // The order of the records is checked in each setup, unsorted: fetches may overtake one
        // another, but the database must follow the walk. The leading "" is the first, empty
        // entry.
        for (const common::DataRecord& r : folder.DataRecords()) records.push_back(r.path);
        EXPECT_EQ(records, (std::vector<std::string>{
                               "", "/logo.gif", "/blog/", "/about", "/about/team", "/page.php?id=3",
                               "/q.gif", "/files/manual.pdf", "/news", "/news/item.html"}));
        // Fetches that run ahead may reach the server in another order.
        std::vector<std::string> requests = folder.Server().Requests();
        // The exact order is required only of the first setup, which runs without extra
        // connections. This check has to come before the sort, which destroys the order of
        // arrival.
        if (firstRequests.empty()) {
            EXPECT_EQ(requests, (std::vector<std::string>{"/index.html", "/logo.gif", "/blog/",
                                                          "/about", "/about/team", "/page.php?id=3",
                                                          "/q.gif", "/files/manual.pdf", "/news",
                                                          "/news/", "/news/item.html"}));
        }
        std::sort(requests.begin(), requests.end());
        // The sorted list is what later setups are held to: the same requests, equally often, in
        // whatever order.
        if (firstRequests.empty()) firstRequests = requests;
        EXPECT_EQ(requests, firstRequests);
        std::vector<std::string> log = folder.CrawlLogMessages();
        // Each round has a server of its own, whose address may differ, so it is replaced by a
        // fixed word before logs are compared across setups. The address must not be empty: find
        // would then match forever.
        for (std::string& line : log)
            for (size_t at; (at = line.find(own)) != std::string::npos;)
                line.replace(at, own.size(), "SERVER");
        std::string missing;
        EXPECT_TRUE(
            InOrder(log,
                    {"found ref: /blog/", "found ref: /about", "found ref: /about/team",
                     "found ref: /page.php?id=3", "found ref: /files/manual.pdf",
                     "found ref: /news", "found ref: /logo.gif",
                     "GetDoc: Object /about/team is already here.", "found ref: /news/item.html"},
                    &missing))
            << missing;
        // The complete logs must agree line by line, not just the messages picked out above. In
        // the first round the log is compared with itself.
        if (firstLog.empty()) firstLog = log;
        EXPECT_EQ(log, firstLog);
    }
}

// A document here already that the walk meets at its last level is read
// from the mirror for its pictures: one that a run ended before placing
// is got now.
TEST(Crawl, DocumentHereAlreadyGetsItsMissingPictures) {
    CrawlFolder folder({{"/index.html", "<a href=a.html>\n"},
                        {"/a.html", "<img src=a.gif>\n"},
                        {"/a.gif", PictureBytes("a")}});
    folder.Site().RecDepth = 1;
    folder.Prepare();
    ASSERT_EQ(folder.RunUnattended().exitCode, 0);
    std::filesystem::remove(folder.Mirror() + "/a.gif");
    // As an ended run leaves it: the picture neither placed nor recorded.
    std::vector<common::DataRecord> data = folder.DataRecords();
    // Makes sure that the picture is the last of the three entries, after the first one and
    // /a.html. The cut below removes exactly that entry only if this holds.
    ASSERT_EQ(data.size(), 3u);
    ASSERT_EQ(data[2].path, "/a.gif");
    const std::string dat = folder.Path() + "/" + folder.Site().server + ".dat";
    const std::string ndx = folder.Path() + "/" + folder.Site().server + ".ndx";
    // Records have a fixed size, so keeping two of them drops the picture's. Data and index must
    // be cut to the same count, because entry i of one belongs to entry i of the other.
    std::filesystem::resize_file(dat, 2 * common::kDataRecordSize);
    std::filesystem::resize_file(ndx, 2 * common::kIndexRecordSize);

    ASSERT_EQ(folder.RunUnattended().exitCode, 0);
    EXPECT_EQ(testsupport::ReadFile(folder.Mirror() + "/a.gif"), PictureBytes("a"));
    // The list spans both runs. The second asks for the start document and the missing picture,
    // but not for /a.html, whose picture reference is read from the mirrored copy.
    EXPECT_EQ(
        folder.Server().Requests(),
        (std::vector<std::string>{"/index.html", "/a.html", "/a.gif", "/index.html", "/a.gif"}));
}

// At the last level a frameset page comes with its frames (and theirs),
// each with its pictures, but no frame's links are followed.
TEST(Crawl, FramesetAtTheLastLevelComesWithItsFrames) {
    // The inline frame in /top.html points back to the start page, which must not be fetched again
    // or sent round in a circle. /far.html is served, so following the frame's link would show in
    // the mirror and the requests.
    const Files files = {
        {"/index.html", "<frameset><frame src=top.html><frame src=menu.html></frameset>\n"},
        {"/top.html", "<img src=t.gif><a href=far.html><iframe src=index.html></iframe>\n"},
        {"/menu.html", "<frameset><frame src=inner.html></frameset>\n"},
        {"/inner.html", "<p>inner</p>\n"},
        {"/far.html", "<p>far</p>\n"},
        {"/t.gif", PictureBytes("t")}};
    CrawlFolder folder(files);
    folder.Prepare("REQUISITES on\r\n");
    ASSERT_EQ(folder.RunUnattended().exitCode, 0);
    std::map<std::string, std::string> mirror;
    for (const char* file : {"index.html", "top.html", "menu.html", "inner.html", "t.gif"})
        mirror[file] = files.at(std::string("/") + file);
    ExpectMirror(folder, mirror);
    // Each frame is finished before the next: /top.html with its picture, then /menu.html with the
    // frame inside it.
    EXPECT_EQ(folder.Server().Requests(),
              (std::vector<std::string>{"/index.html", "/top.html", "/t.gif", "/menu.html",
                                        "/inner.html"}));
}

TEST(Crawl, DeepChainIsMirroredWhole) {
    // Each page links to the next, so the walk goes one level deeper with each document. A smaller
    // number would weaken the test; the name d1500.html below is written out and must change with
    // it.
    constexpr int kChain = 1500;
    Files files;
    files["/index.html"] = "<a href=d1.html>\n";
    for (int i = 1; i <= kChain; ++i) {
        files["/d" + std::to_string(i) + ".html"] =
            i < kChain ? "<a href=d" + std::to_string(i + 1) + ".html>\n" : "the end\n";
    }
    CrawlFolder folder(files);
    // Well above the length of the chain, so the depth limit cannot be what ends the walk.
    folder.Site().RecDepth = 5000;
    // The walk's depth is what is checked here; fetching in process
    // spares 1,500 program starts.
    folder.Prepare("FETCHER builtin\n");
    auto result = folder.RunUnattended();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // The start document and 1500 pages. The index below has the same count for another reason:
    // its empty first entry makes up for the start document, which is not recorded.
    EXPECT_EQ(folder.MirrorFiles().size(), static_cast<size_t>(kChain + 1));
    EXPECT_EQ(testsupport::ReadFile(folder.Mirror() + "/d1500.html"), "the end\n");
    EXPECT_EQ(folder.IndexRecords().size(), static_cast<size_t>(kChain + 1));
    EXPECT_EQ(folder.IndexRecords().back().path, "/d1500.html");
}

}  // namespace
}  // namespace crawltest

namespace crawltest {
namespace {

// A fetcher that cannot be started is reported, waits for a key, and the
// object counts as failed; the run goes on to its end.
TEST(Crawl, MissingFetcherCountsAsFailed) {
    CrawlFolder folder(Files{{"/index.html", "<a href=a.html>\n"}});
    folder.Site().RecDepth = 1;
    folder.Prepare();
    // The fetcher is taken away after Prepare and just before the run, so the rest of the folder
    // is as in any other test.
    std::filesystem::remove(folder.Path() + "/pullpage");
    // Two key presses are supplied: one is used up by the halt check and the other answers the
    // wait after the error message.
    auto result = folder.RunUnattended("\n\n");  // the halt check reads the first
    EXPECT_EQ(result.exitCode, 8) << result.err << result.out;
    std::vector<std::string> out = Lines(result.out);
    std::string missing;
    EXPECT_TRUE(InOrder(
        out,
        {"DosExecPgm error: return code = 2", "could not get /index.html (fetcher exit code -1)"},
        &missing))
        << missing;
    // One failure, not two: the start document was never got, so its link to /a.html was never
    // seen.
    EXPECT_TRUE(InOrder(folder.LogMessages(), Closing(0, 0, 1), &missing)) << missing;
    EXPECT_TRUE(folder.MirrorFiles().empty());
    // Just the empty first entry; the failed object leaves no record.
    EXPECT_EQ(folder.DataRecords().size(), 1u);
}

}  // namespace
}  // namespace crawltest

// Start-up and end of a robot run: command line, screen, settings, site
// choice, database pair, instance number, log, confirmation, and the one
// common end (EndRun) that every run past the busy flag goes through.
#include "trawler/run.h"

#include <filesystem>
#include <iostream>
#include <string>

#include "common/records.h"
#include "common/routines.h"
#include "common/settings.h"
#include "common/siteconfig.h"
#include "common/text.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/longoptions.h"
#include "trawler/crawl.h"
#include "trawler/log.h"
#include "trawler/ndxcache.h"
#include "trawler/panels.h"
#include "trawler/state.h"

namespace trawler {

namespace {

constexpr size_t kNicknameCapacity = 20;
constexpr int kRightColumn = 40;
constexpr char kBusyFlagBase[] = "rbusy.";

// The site shown when the dialog ended, or the one found by nickname.
common::SiteConfig chosenSite;

std::string Join(const std::string& dir, const std::string& name) {
    if (dir.empty() || dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// Names built from PATH and LocalPath must keep pointing at the same place
// after the crawl has changed the current directory, so both are made
// absolute against the directory current at start-up.
std::string Absolute(const std::string& path) {
    std::string local = path;
    for (char& c : local)
        if (c == '\\') c = '/';
    if (local.empty()) local = ".";
    std::filesystem::path p(local);
    if (p.is_relative()) p = std::filesystem::path(run.startDir) / p;
    std::string result = p.lexically_normal().string();
    while (result.size() > 1 && result.back() == '/') result.pop_back();
    return result;
}

void WriteLines(int colour, std::initializer_list<std::string> lines) {
    for (const std::string& line : lines) common::WriteLnColor(colour, line);
}

void ShowMissingSiteFile() {
    WriteLines(con::LightRed, {"Caution! The site-configuration file is missing!", "",
                               "Thats no good working conditions for me, so I will terminate now.",
                               "(you can create a file using the Curator-Utility.)", ""});
    SelectStatusPanel();
    platform::Exit(0);
}

void ShowMissingDatabase() {
    WriteLines(con::LightRed, {"Caution! The database files:", "  " + run.dataFileName,
                               "  " + run.indexFileName, "are missing!",
                               "Please create a new one with Curator or use your backup",
                               "(you have a backup, have you?).", ""});
    platform::Exit(0);
}

// A second run on the same database pair would interleave its records with
// ours; the pair is ours for the whole run or not at all.
void ShowDatabaseBusy() {
    WriteLines(con::LightRed, {"The database files are in use by another program.",
                               "  " + run.dataFileName, ""});
    platform::Exit(0);
}

void CopySiteParameters(const common::SiteConfig& site) {
    run.server = site.server;
    run.RemPath = site.RemPath;
    run.LocalPathAsConfigured = site.LocalPath;
    run.LocalPath = Absolute(site.LocalPath);
    run.RecDepth = site.RecDepth;
    run.MaxNrLinks = site.MaxNrLinks;
    run.MaxNrPics = site.MaxNrPics;
    run.UseDBaseHTML = site.UseDBaseHTML;
    run.UseDBasePics = site.UseDBasePics;
    run.DoNotGet = site.DoNotGet;
}

void ShowSite(int i, const common::SiteConfig& site) {
    con::ClrScr();
    common::WriteLnColor(con::White, "Which site do you want to get (+/-, <enter>)?");
    common::WriteLnColor(con::LightBlue, std::string(80, con::kHLine));
    con::TextColor(con::Yellow);
    con::WriteLn("No: " + std::to_string(i));
    con::WriteLn("nickname       : " + site.nickname);
    con::WriteLn("server         : " + site.server);
    con::WriteLn("RemPath        : " + site.RemPath);
    con::WriteLn("LocalPath      : " + site.LocalPath);
    con::WriteLn("RecDepth       : " + std::to_string(site.RecDepth));
    con::WriteLn("MaxNrLinks     : " + std::to_string(site.MaxNrLinks));
    con::WriteLn("MaxNrPics      : " + std::to_string(site.MaxNrPics));
    con::WriteLn(std::string("UseDBaseHTML   : ") + common::BoolText(site.UseDBaseHTML));
    con::WriteLn(std::string("UseDBasePics   : ") + common::BoolText(site.UseDBasePics));
    const int exclusions = common::ExclusionCount(site);
    for (int k = 1; k <= exclusions; ++k)
        con::WriteLn("DoNotGet[" + std::to_string(k) + "]  : " + site.DoNotGet[k]);
}

// Left text, then the right text from column 40 of the panel. A left text
// that reaches column 40 pushes the right one to the next line rather than
// being overwritten by it.
void WriteTwoColumns(const std::string& left, const std::string& right) {
    con::Write(left);
    if (left.size() >= static_cast<size_t>(kRightColumn)) con::WriteLn();
    con::GotoXY(kRightColumn, con::WhereY());
    con::WriteLn(right);
}

void InstallOrderlyEnd() {
    platform::SetOrderlyEnd([](int code) { EndRun(code); });
}

}  // namespace

int TrawlerMain(int argc, char** argv) {
    StartRun(argc, argv);
    SelectLogPanel();
    con::ClrScr();
    CrawlSite();
    SelectStatusPanel();
    con::ClrScr();
    con::TextColor(con::Yellow);
    con::WriteLn();
    con::WriteLn("ready.");
    con::WriteLn("Thank you for using me.");
    EndRun(0);
}

void StartRun(int argc, char** argv) {
    run.nickname.clear();
    ParseCommandLine(argc, argv);
    ClearNdxCache();

    run.startDir = platform::CurrentDir();
    con::Init();
    kbd::Init();
    con::TextBackground(con::Blue);
    SelectFullScreen();
    con::ClrScr();
    DrawScreen();

    const common::Settings settings =
        common::ReadSettings(platform::ResolveName("", common::kSettingsFileName));
    run.PATH = Absolute(settings.PATH);
    run.answMaxLinks = settings.ANSWMAXLINKS;
    run.answMaxPics = settings.ANSWMAXPICS;

    run.RecursionLevel = 0;
    run.ObjectsGot = 0;
    run.ObjectsSkipped = 0;
    run.ObjectsFailed = 0;

    run.siteFileName = platform::ResolveName(run.PATH, common::kSiteFileName);

    ShowBanner();
    SelectLogPanel();
    con::ClrScr();
    con::TextColor(con::White);

    OpenRunFiles();

    const int n = ClaimInstanceNumber(1);
    ShowTaskNumber(n);

    run.logFileName = platform::ResolveName(run.PATH, "Trawler" + std::to_string(n) + ".log");
    OpenLog();
    WriteLog(std::string("version ") + kVersion +
             (run.unattended ? " started in unattended mode." : " start."));

    ConfirmParameters();

    SelectLogPanel();
    con::ClrScr();
    LoadIndex();
    StartIndexWriter();
    SelectStatusPanel();
}

constexpr char kHelp[] =
    "Usage: trawler [NICKNAME] [-u] [-?]\n"
    "Mirrors the configured web site NICKNAME onto the local disk.\n"
    "\n"
    "  NICKNAME   the site to mirror, as configured with curator;\n"
    "             without it (or when no site has it) a dialog picks one\n"
    "  -u         unattended mode: no confirmation, the limit questions\n"
    "             answered from ANSWMAXLINKS and ANSWMAXPICS of Trawler.cfg\n"
    "  -?, ?      the short help\n"
    "  --help     this help\n"
    "  --version  the version\n"
    "\n"
    "Reads Trawler.cfg in the current directory; the site file, the\n"
    "database pair, the logs and the fetcher pullpage lie in its PATH.\n"
    "See trawler(1).\n";

// The usual long options of command-line tools; every other parameter
// keeps its own meaning ("--x" still switches unattended mode off).
void ShowLongOption(std::string_view param) {
    if (platform::AnswerLongOption(param, {"trawler", kVersion, kHelp})) platform::Exit(0);
}

void ParseCommandLine(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) ShowLongOption(argv[i]);
    for (int i = 1; i < argc; ++i) {
        const std::string_view param = argv[i];
        if (param.starts_with("?")) ShowHelp();
        if (param.starts_with("-")) {
            run.unattended = param.starts_with("-u");
            if (param.starts_with("-?")) ShowHelp();
        } else {
            run.nickname = common::Cut(param, kNicknameCapacity);
        }
    }
}

// Written before the screen is set up, as plain lines at the cursor in
// the terminal's own colours.
void ShowHelp() {
    std::cout << "Trawler version " << kVersion << "\n"
              << "\n"
              << "possible parameters:\n"
              << "\n"
              << "<nickname> a nickname for a configurated site\n"
              << "-u         unattended mode\n"
              << "\n"
              << "terminating program...\n"
              << "\n"
              << std::flush;
    platform::Exit(0);
}

void OpenRunFiles() {
    if (!common::FileExists(common::kSiteFileName, run.PATH)) ShowMissingSiteFile();
    common::OpenSiteFile(run.siteFileName);

    if (run.nickname.empty() || !common::FindSite(run.nickname, chosenSite)) SelectSite();
    CopySiteParameters(chosenSite);

    run.dataFileName = common::DataFileName(run.PATH, run.server);
    run.indexFileName = common::IndexFileName(run.PATH, run.server);
    if (!platform::IsRegularFile(run.dataFileName) || !platform::IsRegularFile(run.indexFileName))
        ShowMissingDatabase();

    run.dataFile.Open(run.dataFileName, common::kDataRecordSize);
    if (!run.dataFile.TryLock()) ShowDatabaseBusy();
    run.indexFile.Open(run.indexFileName, common::kIndexRecordSize);
}

void SelectSite() {
    SelectFullScreen();
    con::ClrScr();
    con::TextColor(con::Yellow);
    const int count = common::SiteCount();
    chosenSite = common::SiteConfig{};
    chosenSite.UseDBaseHTML = false;
    chosenSite.UseDBasePics = false;
    int i = 0;
    while (i >= 0 && i < count) {
        common::ReadSite(i, chosenSite);
        ShowSite(i, chosenSite);
        run.LastKey = common::WaitKey();
        if (run.LastKey == '+') ++i;
        if (run.LastKey == '-') --i;
        if (i < 0) i = 0;
        if (i > count - 1) i = count - 1;
        if (run.LastKey == kbd::kEnter) i = count + 1;
    }
    con::ClrScr();
    DrawScreen();
    ShowBanner();
    SelectLogPanel();
}

int ClaimInstanceNumber(int n) {
    for (;; ++n) {
        const std::string name = kBusyFlagBase + std::to_string(n);
        if (common::FileExists(name, run.PATH)) continue;
        // Created exclusively: of two runs that start together and both
        // found the number free, only one gets it; the other moves on.
        const std::string path = Join(run.PATH, name);
        const int error = platform::CreateEmptyFile(path);
        if (error == platform::kAccessDenied && platform::PathExists(path)) continue;
        if (error != 0) platform::RuntimeError(error, path);
        run.busyFlagName = name;
        run.instance = n;
        run.busyFlagCreated = true;
        InstallOrderlyEnd();
        return n;
    }
}

void ConfirmParameters() {
    SelectLogPanel();
    common::WriteLnColor(con::LightRed, "I am glad to serve you with these parameters:");
    con::TextColor(con::Yellow);
    WriteTwoColumns("RecDepth   : " + std::to_string(run.RecDepth),
                    "Max nr. of links to get: " + std::to_string(run.MaxNrLinks));
    WriteTwoColumns("LocalPath  : " + run.LocalPathAsConfigured,
                    "Max nr. of pics to get : " + std::to_string(run.MaxNrPics));
    WriteTwoColumns("RemotePath : " + run.RemPath, "from server : " + run.server);
    con::WriteLn(std::string("Use Database for HTMLs: ") + common::BoolText(run.UseDBaseHTML));
    con::WriteLn(std::string("Use Database for Pics : ") + common::BoolText(run.UseDBasePics));
    con::WriteLn();

    SelectStatusPanel();
    con::TextColor(con::White);
    con::WriteLn("Do you like that (y/n)?");
    run.LastKey = run.unattended ? 'y' : common::WaitKey();
    if (run.LastKey == 'n') EndRun(0);
}

void EndRun(int exitCode) {
    // A signal or the end of input noticed while the end is under way
    // comes back in here; it finishes the steps not yet begun, each step
    // running once, and the program ends with the first call's code.
    static int step = 0;
    static int firstCode = -1;
    if (firstCode < 0) firstCode = exitCode;

    if (step == 0) {
        step = 1;
        SelectStatusPanelBottom();
        common::WriteColor(con::Yellow, "terminating program...");
        SelectFullScreen();
        con::GotoXY(1, con::Height());
        // The row that scrolls in is where the shell carries on: it gets
        // the terminal's own colours, not the robot's blue.
        con::SetTextAttr(con::LightGray);
        con::WriteLn();
    }
    if (step == 1) {
        step = 2;
        WriteLog("terminating program...");
        WriteLog("no. objects got         : " + std::to_string(run.ObjectsGot));
        WriteLog("no. objects already here: " + std::to_string(run.ObjectsSkipped));
        WriteLog("no. objects failed      : " + std::to_string(run.ObjectsFailed));
        WriteLog("ready. Thank you for using me.");
        WriteLog(std::string("version: ") + kVersion + " end.");
        WriteLog("");
    }
    if (step == 2) {
        step = 3;
        WriteIndexBack();
    }
    if (step == 3) {
        step = 4;
        if (run.busyFlagCreated) {
            run.busyFlagCreated = false;
            common::DeleteFile(Join(run.PATH, run.busyFlagName));
        }
    }
    if (step == 4) {
        step = 5;
        run.dataFile.Close();
        run.indexFile.Close();
        common::CloseSiteFile();
        CloseLog();
    }
    platform::Exit(firstCode);
}

}  // namespace trawler

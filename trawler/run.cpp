// Start-up and end of a robot run: command line, screen, settings, site
// choice, database pair, instance number, log, confirmation, and the one
// common end (EndRun) that every run past the busy flag goes through.
#include "trawler/run.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "common/exitcodes.h"
#include "common/records.h"
#include "common/routines.h"
#include "common/settings.h"
#include "common/settingscheck.h"
#include "common/siteconfig.h"
#include "common/text.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/longoptions.h"
#include "trawler/crawl.h"
#include "trawler/dbaccess.h"
#include "trawler/log.h"
#include "trawler/lookahead.h"
#include "trawler/mirrorconvert.h"
#include "trawler/ndxcache.h"
#include "trawler/panels.h"
#include "trawler/placing.h"
#include "trawler/state.h"
#include "trawler/update.h"
#include "trawler/writefail.h"

namespace trawler {

namespace {

constexpr int kRightColumn = 40;
constexpr int kSomeObjectsFailed = 8;
constexpr char kBusyFlagBase[] = "rbusy.";

// The busy flag "rbusy.<n>" once this run created it; the end removes it.
struct BusyFlag {
    std::string path;
    bool created = false;
};
BusyFlag busyFlag;

// Names built from PATH and LocalPath must keep pointing at the same place
// after the crawl has changed the current directory, so both are made
// absolute against the directory current at start-up.
std::string Absolute(const std::string& startDir, const std::string& path) {
    std::string local = common::ToSlashes(path);
    if (local.empty()) local = ".";
    std::filesystem::path p(local);
    if (p.is_relative()) p = std::filesystem::path(startDir) / p;
    std::string result = p.lexically_normal().string();
    while (result.size() > 1 && result.back() == '/') result.pop_back();
    return result;
}

void WriteLines(int colour, std::initializer_list<std::string> lines) {
    for (const std::string& line : lines) common::WriteLnColor(colour, line);
}

// The settings lines the robot does not understand, read at start-up.
// They are named in the message area, which nothing else uses before the
// first fetch, so they stay in sight beside the parameters or the message
// of a run that cannot start; and in the log after its start line.
std::vector<common::SettingsProblem> settingsProblems;

void ShowSettingsProblems() {
    if (settingsProblems.empty()) return;
    ClearMessageArea();
    for (const common::SettingsProblem& problem : settingsProblems)
        common::WriteLnColor(con::LightRed, common::ProblemLine(problem));
    con::TextColor(con::White);
    SelectLogPanel();
}

void LogSettingsProblems() {
    for (const common::SettingsProblem& problem : settingsProblems)
        WriteLog(common::ProblemLine(problem));
}

void ShowMissingSiteFile() {
    WriteLines(con::LightRed, {"Caution! The site-configuration file is missing!", "",
                               "Thats no good working conditions for me, so I will terminate now.",
                               "(you can create a file using the Curator-Utility.)", ""});
    SelectStatusPanel();
    platform::Exit(common::kExitNoSiteFile);
}

void ShowUnreadableSiteFile(const std::string& name, int error) {
    WriteLines(con::LightRed, {"Caution! The site-configuration file cannot be read!",
                               "  " + name + ": " + platform::ErrorNumberText(error), ""});
    SelectStatusPanel();
    platform::Exit(common::kExitNoSiteFile);
}

// Without a site the dialog takes an empty one, whose pair is never there:
// the message is the missing pair's, the exit code says why.
void ShowMissingDatabase(const RunConfig& config, int exitCode) {
    WriteLines(con::LightRed, {"Caution! The database files:", "  " + config.dataFileName,
                               "  " + config.indexFileName, "are missing!",
                               "Please create a new one with Curator or use your backup",
                               "(you have a backup, have you?).", ""});
    platform::Exit(exitCode);
}

// A second run on the same database pair would interleave its records with
// ours; the pair is ours for the whole run or not at all.
void ShowDatabaseBusy(const RunConfig& config) {
    WriteLines(con::LightRed, {"The database files are in use by another program.",
                               "  " + config.dataFileName, ""});
    platform::Exit(common::kExitDatabaseBusy);
}

// Told after the terminal is restored, as the run-time error report would
// tell it: the failed write's number and file.
void ReportWriteFailure() {
    const WriteFailure failure = FirstWriteFailure();
    platform::RestoreTerminal();
    std::fflush(stdout);
    std::cerr << "Runtime error " << failure.code << "\n"
              << failure.file << ": " << failure.reason << "\n"
              << std::flush;
}

void CopySiteParameters(const common::SiteConfig& site, RunConfig& config) {
    config.server = site.server;
    config.RemPath = site.RemPath;
    config.LocalPathAsConfigured = site.LocalPath;
    config.LocalPath = Absolute(config.startDir, site.LocalPath);
    config.RecDepth = site.RecDepth;
    config.MaxNrLinks = site.MaxNrLinks;
    config.MaxNrPics = site.MaxNrPics;
    config.UseDBaseHTML = site.UseDBaseHTML;
    config.UseDBasePics = site.UseDBasePics;
    config.DoNotGet = site.DoNotGet;
}

// `note` heads every showing, so that the reason for the dialog stays in
// sight while the user browses.
void ShowSite(int i, const common::SiteConfig& site, const std::string& note) {
    con::ClrScr();
    if (!note.empty()) common::WriteLnColor(con::LightRed, note);
    common::WriteLnColor(con::White, "Which site do you want to get (+/-, <enter>)?");
    WriteDialogRule();
    con::TextColor(con::Yellow);
    con::WriteLn("No: " + std::to_string(i));
    common::ShowSite(site, common::SiteLines::Plain);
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
    const PendingKey pending = StartRun(argc, argv);
    SelectLogPanel();
    con::ClrScr();
    if (const int error = CrawlSite(pending); error != 0) EndRun(error);
    SelectStatusPanel();
    con::ClrScr();
    con::TextColor(con::Yellow);
    con::WriteLn();
    con::WriteLn("ready.");
    con::WriteLn("Thank you for using me.");
    EndRun(0);
}

PendingKey StartRun(int argc, char** argv) {
    CommandLine line;
    ParseCommandLine(argc, argv, line);
    ClearNdxCache();

    RunConfig config;
    config.unattended = line.unattended;
    config.startDir = platform::CurrentDir();
    con::Init();
    kbd::Init();
    con::TextBackground(con::Blue);
    SelectFullScreen();
    con::ClrScr();
    DrawScreen();

    common::SettingsReading reading = common::ReadSettingsText(
        common::ReadSettingsFile(platform::ResolveName("", common::kSettingsFileName)));
    const common::Settings& settings = reading.settings;
    settingsProblems = std::move(reading.problems);
    config.PATH = Absolute(config.startDir, settings.PATH);
    config.answMaxLinks = settings.ANSWMAXLINKS;
    config.answMaxPics = settings.ANSWMAXPICS;
    config.savePeriodMs = settings.SAVEPERIOD;
    config.pictureExts = settings.PICTURES;
    config.delayMs = settings.DELAY;
    config.robots = settings.ROBOTS;
    config.requisites = settings.REQUISITES;
    config.builtinFetcher = settings.FETCHER_BUILTIN;
    config.connections = settings.CONNECTIONS;
    config.documentExts = settings.DOCUMENTS;
    config.anyDocument = settings.DOCUMENTS_ANY;
    config.absoluteRefs = settings.ABSOLUTE;
    config.retries = settings.RETRIES;
    config.timeoutSeconds = settings.TIMEOUT;
    config.maxSize = settings.MAXSIZE;
    config.update = settings.UPDATE;
    config.convert = settings.CONVERT;

    Counters() = RunCounters{};

    ShowBanner();
    SelectLogPanel();
    con::ClrScr();
    con::TextColor(con::White);
    ShowSettingsProblems();

    OpenRunFiles(config, line.nickname);
    Configure(std::move(config));

    const int n = ClaimInstanceNumber(1);
    ShowTaskNumber(n);

    OpenLog(platform::ResolveName(Config().PATH, "Trawler" + std::to_string(n) + ".log"));
    WriteLog(std::string("version ") + kVersion +
             (Config().unattended ? " started in unattended mode." : " start."));
    LogSettingsProblems();
    EndRunIfWriteFailed();

    const PendingKey pending = ConfirmParameters();

    SelectLogPanel();
    con::ClrScr();
    LoadIndex();
    StartIndexWriter(Config().savePeriodMs);
    SelectStatusPanel();
    return pending;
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

void ParseCommandLine(int argc, char** argv, CommandLine& line) {
    for (int i = 1; i < argc; ++i) ShowLongOption(argv[i]);
    for (int i = 1; i < argc; ++i) {
        const std::string_view param = argv[i];
        if (param.starts_with("?")) ShowHelp();
        if (param.starts_with("-")) {
            line.unattended = param.starts_with("-u");
            if (param.starts_with("-?")) ShowHelp();
        } else {
            line.nickname = common::Cut(param, common::kNicknameCapacity);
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

void OpenRunFiles(RunConfig& config, const std::string& nickname) {
    if (!common::FileExists(common::kSiteFileName, config.PATH)) ShowMissingSiteFile();
    const std::string siteFile = platform::ResolveName(config.PATH, common::kSiteFileName);
    if (const int error = common::TryOpenSiteFile(siteFile); error != 0)
        ShowUnreadableSiteFile(siteFile, error);
    const bool noSite = common::SiteCount() == 0;

    // The site found by nickname, or the one shown when the dialog ended.
    common::SiteConfig site;
    if (nickname.empty()) {
        site = SelectSite();
    } else if (!common::FindSite(nickname, site)) {
        site = SelectSite("There is no site called " + nickname + ".");
    }
    CopySiteParameters(site, config);

    config.dataFileName = common::DataFileName(config.PATH, config.server);
    config.indexFileName = common::IndexFileName(config.PATH, config.server);
    if (!platform::IsRegularFile(config.dataFileName) ||
        !platform::IsRegularFile(config.indexFileName))
        ShowMissingDatabase(config, noSite ? common::kExitNoSite : common::kExitNoDatabase);

    if (!OpenDataFile(config.dataFileName)) ShowDatabaseBusy(config);
    OpenIndexFile(config.indexFileName);
}

common::SiteConfig SelectSite(const std::string& note) {
    SelectFullScreen();
    con::ClrScr();
    con::TextColor(con::Yellow);
    const int count = common::SiteCount();
    common::SiteConfig site;
    site.UseDBaseHTML = false;
    site.UseDBasePics = false;
    int i = 0;
    while (i >= 0 && i < count) {
        common::ReadSite(i, site);
        ShowSite(i, site, note);
        const char key = common::WaitKey();
        if (key == '+') ++i;
        if (key == '-') --i;
        if (i < 0) i = 0;
        if (i > count - 1) i = count - 1;
        if (key == kbd::kEnter) i = count + 1;
    }
    con::ClrScr();
    DrawScreen();
    ShowBanner();
    ShowSettingsProblems();  // the dialog's screen covered them
    // With no site to show, the dialog never showed the note either; the
    // status panel keeps it in sight beside whatever the log panel says.
    if (count == 0 && !note.empty()) {
        SelectStatusPanel();
        common::WriteLnColor(con::LightRed, note);
    }
    SelectLogPanel();
    return site;
}

int ClaimInstanceNumber(int n) {
    for (;; ++n) {
        const std::string name = kBusyFlagBase + std::to_string(n);
        if (common::FileExists(name, Config().PATH)) continue;
        // Created exclusively: of two runs that start together and both
        // found the number free, only one gets it; the other moves on.
        const std::string path = platform::Join(Config().PATH, name);
        const int error = platform::CreateEmptyFile(path);
        if (error == platform::kAccessDenied && platform::PathExists(path)) continue;
        if (error != 0) platform::RuntimeError(error, path);
        busyFlag = BusyFlag{path, true};
        InstallOrderlyEnd();
        return n;
    }
}

PendingKey ConfirmParameters() {
    const RunConfig& config = Config();
    SelectLogPanel();
    common::WriteLnColor(con::LightRed, "I am glad to serve you with these parameters:");
    con::TextColor(con::Yellow);
    WriteTwoColumns("RecDepth   : " + std::to_string(config.RecDepth),
                    "Max nr. of links to get: " + std::to_string(config.MaxNrLinks));
    WriteTwoColumns("LocalPath  : " + config.LocalPathAsConfigured,
                    "Max nr. of pics to get : " + std::to_string(config.MaxNrPics));
    WriteTwoColumns("RemotePath : " + config.RemPath, "from server : " + config.server);
    con::WriteLn(std::string("Use Database for HTMLs: ") + common::BoolText(config.UseDBaseHTML));
    con::WriteLn(std::string("Use Database for Pics : ") + common::BoolText(config.UseDBasePics));
    con::WriteLn();

    SelectStatusPanel();
    con::TextColor(con::White);
    con::WriteLn("Do you like that (y/n)?");
    const char answer = config.unattended ? 'y' : common::WaitKey();
    if (answer == 'n') EndRun(0);
    // Any other answer goes on; a "q" also asks at once whether to halt.
    return answer == 'q' ? PendingKey::Quit : PendingKey::None;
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
        // The writer's own line must not follow the closing lines, and what
        // was fetched but not placed yet is not kept (nothing of it is
        // recorded); no fetch outlives the run.
        StopIndexWriter();
        StopAhead();
        DiscardUnplaced(Config().LocalPath);
        SaveValidators();
        // A disk that refused a write takes no converted copies either.
        if (Config().convert && !WriteFailed()) ConvertRunMirror();
        WriteLog("terminating program...");
        const RunCounters& counters = Counters();
        WriteLog("no. objects got         : " + std::to_string(counters.ObjectsGot));
        WriteLog("no. objects already here: " + std::to_string(counters.ObjectsSkipped));
        WriteLog("no. objects failed      : " + std::to_string(counters.ObjectsFailed));
        WriteLog("ready. Thank you for using me.");
        WriteLog(std::string("version: ") + kVersion + " end.");
        WriteLog("");
    }
    if (step == 2) {
        step = 3;
        WriteIndexBack();
        // After a failed write the pair is left as a kill at this moment
        // would leave it once mended: every data record has its entry.
        if (WriteFailed()) DropUnindexedRecords();
    }
    if (step == 3) {
        step = 4;
        if (busyFlag.created) {
            busyFlag.created = false;
            common::DeleteFile(busyFlag.path);
        }
    }
    if (step == 4) {
        step = 5;
        CloseDataFile();
        CloseIndexFile();
        common::CloseSiteFile();
        CloseLog();
    }
    // A run that went to its end, or was halted, tells a script whether
    // some object could not be got, or a write failed (at the end too).
    if (firstCode == 0 && Counters().ObjectsFailed > 0) firstCode = kSomeObjectsFailed;
    if (WriteFailed()) {
        const int code = FirstWriteFailure().code;
        if (firstCode == 0 || firstCode == kSomeObjectsFailed || firstCode == code) {
            firstCode = code;
            ReportWriteFailure();
        }
    }
    platform::Exit(firstCode);
}

}  // namespace trawler

// Start-up and end of a robot run: command line, screen, settings, site
// choice, database pair, instance number, log, confirmation, and the one
// common end (EndRun) that every run past the busy flag returns through.
#include "trawler/run.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <variant>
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
#include "platform/lifecycle.h"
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
#include "trawler/stop.h"
#include "trawler/update.h"
#include "trawler/writefail.h"

namespace trawler {

BusyFlag& BusyFlag::operator=(BusyFlag&& other) noexcept {
    if (this != &other) {
        Remove();
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

void BusyFlag::Remove() {
    if (!path_.empty()) common::DeleteFile(std::exchange(path_, {}));
}

namespace {

constexpr int kRightColumn = 40;
constexpr int kSomeObjectsFailed = 8;
constexpr char kBusyFlagBase[] = "rbusy.";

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
void ShowSettingsProblems(const SettingsProblems& problems) {
    if (problems.empty()) return;
    ClearMessageArea();
    for (const common::SettingsProblem& problem : problems)
        common::WriteLnColor(con::LightRed, common::ProblemLine(problem));
    con::TextColor(con::White);
    SelectLogPanel();
}

void LogSettingsProblems(RunLog& log, const SettingsProblems& problems) {
    for (const common::SettingsProblem& problem : problems) log.Write(common::ProblemLine(problem));
}

int ShowMissingSiteFile() {
    WriteLines(con::LightRed, {"Caution! The site-configuration file is missing!", "",
                               "Thats no good working conditions for me, so I will terminate now.",
                               "(you can create a file using the Curator-Utility.)", ""});
    SelectStatusPanel();
    return common::kExitNoSiteFile;
}

int ShowUnreadableSiteFile(const std::string& name, int error) {
    WriteLines(con::LightRed, {"Caution! The site-configuration file cannot be read!",
                               "  " + name + ": " + platform::ErrorNumberText(error), ""});
    SelectStatusPanel();
    return common::kExitNoSiteFile;
}

// Without a site the dialog takes an empty one, whose pair is never there:
// the message is the missing pair's, the exit code says why.
int ShowMissingDatabase(const RunConfig& config, int exitCode) {
    WriteLines(con::LightRed, {"Caution! The database files:", "  " + config.dataFileName,
                               "  " + config.indexFileName, "are missing!",
                               "Please create a new one with Curator or use your backup",
                               "(you have a backup, have you?).", ""});
    return exitCode;
}

// A second run on the same database pair would interleave its records with
// ours; the pair is ours for the whole run or not at all.
int ShowDatabaseBusy(const RunConfig& config) {
    WriteLines(con::LightRed, {"The database files are in use by another program.",
                               "  " + config.dataFileName, ""});
    return common::kExitDatabaseBusy;
}

// Told after the terminal is restored, as the run-time error report would
// tell it: the failed write's number and file.
void ReportWriteFailure(const WriteFailure& failure) {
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

// The busy flag is ours from here on: every way on goes through EndRun.
// The log's start lines, the confirmation and the index; gives what the
// confirmation leaves for the crawl, or the end it asked for.
std::variant<PendingKey, int> OpenRun(Run& run, int n, const SettingsProblems& problems) {
    const RunConfig& config = run.config;
    run.log.Open(platform::ResolveName(config.PATH, "Trawler" + std::to_string(n) + ".log"));
    run.log.Write(std::string("version ") + kVersion +
                  (config.unattended ? " started in unattended mode." : " start."));
    LogSettingsProblems(run.log, problems);
    if (const Stop stop = StopAsked(run)) return *stop;

    const std::optional<PendingKey> pending = ConfirmParameters(config);
    if (!pending) return StopAsked(run).value_or(0);

    SelectLogPanel();
    con::ClrScr();
    if (!run.database->index.LoadIndex()) return StopAsked(run).value_or(0);
    run.database->index.StartIndexWriter(config.savePeriodMs);
    run.validators->Keep(config);
    SelectStatusPanel();
    return *pending;
}

}  // namespace

int TrawlerMain(int argc, char** argv) {
    CommandLine line;
    if (const std::optional<int> done = ParseCommandLine(argc, argv, line)) return *done;
    // From here on a signal or the end of keyboard input is a result that
    // the run returns with, up to here.
    platform::TakeEndsAsResults();
    Started started = StartRun(line);
    if (started.refused) return *started.refused;
    Run& run = *started.run;
    const std::variant<PendingKey, int> opened = OpenRun(run, started.instance, started.problems);
    if (opened.index() == 1) return EndRun(run, std::get<1>(opened), std::move(started.busy));
    SelectLogPanel();
    con::ClrScr();
    if (const Stop stop = CrawlSite(run, std::get<0>(opened)))
        return EndRun(run, *stop, std::move(started.busy));
    SelectStatusPanel();
    con::ClrScr();
    con::TextColor(con::Yellow);
    con::WriteLn();
    con::WriteLn("ready.");
    con::WriteLn("Thank you for using me.");
    return EndRun(run, 0, std::move(started.busy));
}

Started StartRun(const CommandLine& line) {
    Started started;
    RunConfig config;
    config.unattended = line.unattended;
    config.startDir = platform::CurrentDir();
    con::Init();
    kbd::Init();
    con::TextBackground(con::Blue);
    SelectFullScreen();
    con::ClrScr();
    DrawScreen();

    std::string settingsText;
    if (const platform::RuntimeFailure failure = common::ReadSettingsFile(
            settingsText, platform::ResolveName("", common::kSettingsFileName))) {
        platform::ReportRuntimeError(failure);
        started.refused = failure.code;
        return started;
    }
    common::SettingsReading reading = common::ReadSettingsText(settingsText);
    const common::Settings& settings = reading.settings;
    started.problems = std::move(reading.problems);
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

    ShowBanner();
    SelectLogPanel();
    con::ClrScr();
    con::TextColor(con::White);
    ShowSettingsProblems(started.problems);

    started.refused = ChooseSite(config, line.nickname, started.problems);
    if (started.refused) return started;
    started.run = std::make_unique<Run>(std::move(config));
    started.refused = OpenDatabase(*started.run);
    if (started.refused) return started;

    const int n = ClaimInstanceNumber(started.run->config.PATH, 1, started.busy);
    if (n < 0) {
        started.refused = -n;
        return started;
    }
    ShowTaskNumber(n);
    started.instance = n;
    return started;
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
std::optional<int> ParseCommandLine(int argc, char** argv, CommandLine& line) {
    for (int i = 1; i < argc; ++i)
        if (platform::AnswerLongOption(argv[i], {"trawler", kVersion, kHelp})) return 0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view param = argv[i];
        if (param.starts_with("?")) return ShowHelp();
        if (param.starts_with("-")) {
            line.unattended = param.starts_with("-u");
            if (param.starts_with("-?")) return ShowHelp();
        } else {
            line.nickname = common::Cut(param, common::kNicknameCapacity);
        }
    }
    return std::nullopt;
}

// Written before the screen is set up, as plain lines at the cursor in
// the terminal's own colours.
int ShowHelp() {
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
    return 0;
}

std::optional<int> ChooseSite(RunConfig& config, const std::string& nickname,
                              const SettingsProblems& problems) {
    if (!common::FileExists(common::kSiteFileName, config.PATH)) return ShowMissingSiteFile();
    const std::string siteFile = platform::ResolveName(config.PATH, common::kSiteFileName);
    if (const int error = common::OpenSiteFile(siteFile).code; error != 0)
        return ShowUnreadableSiteFile(siteFile, error);
    const bool noSite = common::SiteCount() == 0;

    // The site found by nickname, or the one shown when the dialog ended.
    std::optional<common::SiteConfig> site;
    platform::RuntimeFailure failure;
    if (nickname.empty()) {
        site = SelectSite(problems, failure);
    } else if (common::SiteConfig found; common::FindSite(nickname, found, failure)) {
        site = found;
    } else if (!failure) {
        site = SelectSite(problems, failure, "There is no site called " + nickname + ".");
    }
    if (failure) {
        platform::ReportRuntimeError(failure);
        return failure.code;
    }
    // The dialog met the end of keyboard input or a signal.
    if (!site) return platform::EndAsked();
    CopySiteParameters(*site, config);

    config.dataFileName = common::DataFileName(config.PATH, config.server);
    config.indexFileName = common::IndexFileName(config.PATH, config.server);
    if (!platform::IsRegularFile(config.dataFileName) ||
        !platform::IsRegularFile(config.indexFileName))
        return ShowMissingDatabase(config, noSite ? common::kExitNoSite : common::kExitNoDatabase);
    return std::nullopt;
}

std::optional<int> OpenDatabase(Run& run) {
    const RunConfig& config = run.config;
    platform::RuntimeFailure failure;
    if (!run.database->OpenDataFile(config.dataFileName, failure) && !failure)
        return ShowDatabaseBusy(config);
    if (!failure) failure = run.database->index.OpenIndexFile(config.indexFileName);
    if (failure) {
        platform::ReportRuntimeError(failure);
        return failure.code;
    }
    return std::nullopt;
}

std::optional<common::SiteConfig> SelectSite(const SettingsProblems& problems,
                                             platform::RuntimeFailure& failure,
                                             const std::string& note) {
    SelectFullScreen();
    con::ClrScr();
    con::TextColor(con::Yellow);
    const int count = common::SiteCount();
    common::SiteConfig site;
    site.UseDBaseHTML = false;
    site.UseDBasePics = false;
    int i = 0;
    while (i >= 0 && i < count) {
        if ((failure = common::ReadSite(i, site))) return std::nullopt;
        ShowSite(i, site, note);
        const std::optional<char> answer = common::AskKey();
        if (!answer) return std::nullopt;
        const char key = *answer;
        if (key == '+') ++i;
        if (key == '-') --i;
        if (i < 0) i = 0;
        if (i > count - 1) i = count - 1;
        if (key == kbd::kEnter) i = count + 1;
    }
    con::ClrScr();
    DrawScreen();
    ShowBanner();
    ShowSettingsProblems(problems);  // the dialog's screen covered them
    // With no site to show, the dialog never showed the note either; the
    // status panel keeps it in sight beside whatever the log panel says.
    if (count == 0 && !note.empty()) {
        SelectStatusPanel();
        common::WriteLnColor(con::LightRed, note);
    }
    SelectLogPanel();
    return site;
}

int ClaimInstanceNumber(const std::string& dataDir, int n, BusyFlag& flag) {
    for (;; ++n) {
        const std::string name = kBusyFlagBase + std::to_string(n);
        if (common::FileExists(name, dataDir)) continue;
        // Created exclusively: of two runs that start together and both
        // found the number free, only one gets it; the other moves on.
        const std::string path = platform::Join(dataDir, name);
        const int error = platform::CreateEmptyFile(path);
        if (error == platform::kAccessDenied && platform::PathExists(path)) continue;
        if (error != 0) {
            platform::ReportRuntimeError(error, path);
            return -error;
        }
        flag = BusyFlag(path);
        return n;
    }
}

std::optional<PendingKey> ConfirmParameters(const RunConfig& config) {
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
    const std::optional<char> answer = config.unattended ? 'y' : common::AskKey();
    if (!answer || *answer == 'n') return std::nullopt;
    // Any other answer goes on; a "q" also asks at once whether to halt.
    return *answer == 'q' ? PendingKey::Quit : PendingKey::None;
}

int EndRun(Run& run, int exitCode, BusyFlag busy) {
    const RunConfig& config = run.config;
    SelectStatusPanelBottom();
    common::WriteColor(con::Yellow, "terminating program...");
    SelectFullScreen();
    con::GotoXY(1, con::Height());
    // The row that scrolls in is where the shell carries on: it gets the
    // terminal's own colours, not the robot's blue.
    con::SetTextAttr(con::LightGray);
    con::WriteLn();

    // The writer's own line must not follow the closing lines, and what was
    // fetched but not placed yet is not kept (nothing of it is recorded);
    // no fetch outlives the run.
    Database& database = *run.database;
    RunLog& log = run.log;
    database.index.StopIndexWriter();
    StopAhead(run);
    DiscardUnplaced(config.LocalPath);
    run.validators->Save();
    // A disk that refused a write takes no converted copies either.
    if (config.convert && !run.failedWrites.Any()) ConvertRunMirror(run);
    log.Write("terminating program...");
    const RunCounters& counters = run.counters;
    log.Write("no. objects got         : " + std::to_string(counters.ObjectsGot));
    log.Write("no. objects already here: " + std::to_string(counters.ObjectsSkipped));
    log.Write("no. objects failed      : " + std::to_string(counters.ObjectsFailed));
    log.Write("ready. Thank you for using me.");
    log.Write(std::string("version: ") + kVersion + " end.");
    log.Write("");

    database.index.WriteIndexBack();
    // After a failed write the pair is left as a kill at this moment would
    // leave it once mended: every data record has its entry.
    if (run.failedWrites.Any()) database.DropUnindexedRecords();
    busy.Remove();
    database.CloseDataFile();
    database.index.CloseIndexFile();
    common::CloseSiteFile();
    log.Close();

    // A run that went to its end, or was halted, tells a script whether
    // some object could not be got, or a write failed (at the end too).
    if (exitCode == 0 && counters.ObjectsFailed > 0) exitCode = kSomeObjectsFailed;
    if (run.failedWrites.Any()) {
        const WriteFailure failure = run.failedWrites.First();
        if (exitCode == 0 || exitCode == kSomeObjectsFailed || exitCode == failure.code) {
            exitCode = failure.code;
            ReportWriteFailure(failure);
        }
    }
    return exitCode;
}

}  // namespace trawler

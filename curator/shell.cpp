#include "curator/shell.h"

#include <cstdio>
#include <string>

#include "common/routines.h"
#include "common/settings.h"
#include "common/siteconfig.h"
#include "common/text.h"
#include "curator/database.h"
#include "curator/dbmenu.h"
#include "curator/sites.h"
#include "curator/state.h"
#include "curator/ui.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/longoptions.h"

namespace curator {
namespace {

using std::to_string;

const std::string kExampleLine =
    "curator -c homepage d:\\buffer\\www www.quillmoor.org/homepages/index.html 3";

void HelpText() {
    con::WriteLn(std::string("Curator version ") + kVersion + ".");
    con::WriteLn("You can directly create a site with its database files with the ");
    con::WriteLn("parameter -c.");
    con::WriteLn("format: -c <nickname> <LocalPath> <server/path> <RecDepth>");
    con::WriteLn("example:");
    con::WriteLn(kExampleLine);
    con::WriteLn();
    con::WriteLn();
}

void NotEnoughParameters() {
    con::WriteLn("not enough parameters to create a new site.");
    con::WriteLn("I need:");
    con::WriteLn("curator -c <nickname> <LocalPath> <server/path> <RecDepth>");
    con::WriteLn();
    con::WriteLn("example:");
    con::WriteLn(kExampleLine);
}

// The site of a "-c" command line: <nickname> <LocalPath> <server/path>
// <RecDepth>.
common::SiteConfig SiteFromArguments(const std::vector<std::string>& args) {
    common::SiteConfig s;
    s.nickname = common::Cut(args[1], common::kNicknameCapacity);
    s.LocalPath = common::Cut(args[2], common::kPathCapacity);
    const std::string& where = args[3];
    size_t slash = where.find('/');
    if (slash == std::string::npos) {
        s.server.clear();
        s.RemPath = common::Cut(where, common::kPathCapacity);
    } else {
        s.server = common::Cut(where.substr(0, slash), common::kServerCapacity);
        s.RemPath = common::Cut(where.substr(slash), common::kPathCapacity);
    }
    s.RecDepth = common::TextToInt(args[4]);
    s.MaxNrLinks = 200;
    s.MaxNrPics = 100;
    s.UseDBaseHTML = true;
    s.UseDBasePics = true;
    for (int i = 1; i <= common::kMaxExclusions; ++i) s.DoNotGet[i].clear();
    common::SetExclusionCount(s, 0);
    return s;
}

[[noreturn]] void CreateFromCommandLine(const std::vector<std::string>& args) {
    if (args.size() < 5) {
        NotEnoughParameters();
        QuitCurator();
    }
    common::SiteConfig& s = run.currentSite;
    s = SiteFromArguments(args);
    con::WriteLn("creating this site:");
    con::WriteLn();
    con::WriteLn("Nickname : " + s.nickname);
    con::WriteLn("LocalPath: " + s.LocalPath);
    con::WriteLn("Server   : " + s.server);
    con::WriteLn("RemPath  : " + s.RemPath);
    con::WriteLn("RecDepth : " + to_string(s.RecDepth));
    con::WriteLn("MaxNrLinks : " + to_string(s.MaxNrLinks));
    con::WriteLn("MaxNrPics  : " + to_string(s.MaxNrPics));
    con::WriteLn("UseDBaseHTML : TRUE");
    con::WriteLn("UseDBasePics : TRUE");
    con::WriteLn("no DoNotGets");
    con::WriteLn();
    common::AppendSite(s);
    run.dataFileName = common::DataFileName(run.PATH, s.server);
    run.indexFileName = common::IndexFileName(run.PATH, s.server);
    CreateDatabase();
    con::WriteLn("saved this site.");
    QuitCurator();
}

// Finds the site file, asking whether to create it when it is missing.
void OpenSiteFile() {
    run.siteFileName = platform::ResolveName(run.PATH, common::kSiteFileName);
    std::string dir = ".";
    std::string name = run.siteFileName;
    common::SplitPath(run.siteFileName, dir, name);
    if (!common::FileExists(name, dir)) {
        con::WriteLn("Site configuration file does not exist.");
        con::WriteLn("Create a new one (y/n)?");
        if (UpperKey(common::WaitKey()) != 'Y') platform::Exit(0);
        common::CreateSiteFile(run.siteFileName, run.currentSite);
        common::CloseSiteFile();
    }
    common::OpenSiteFile(run.siteFileName);
}

void Banner() {
    con::WriteLn(std::string("Curator Version: ") + kVersion);
    con::WriteLn("Utility for the Trawler database.");
    con::WriteLn();
    common::WriteLnColor(con::LightRed, "CAUTION!");
    con::WriteLn("This version contain bugs and is only for internal use or ");
    con::WriteLn("for authorized testers.");
    con::WriteLn("Do not report any bug to me, use at your own risk.");
    con::WriteLn();
    con::WriteLn("Hints: ");
    con::WriteLn("do not use the functions ");
    con::WriteLn("  - delete all entries from one server");
    con::WriteLn("  - delete bad entries");
    con::WriteLn("  - delete empty entries");
    con::WriteLn("whithout a backup!!!");
    con::WriteLn();
    common::WriteLnColor(con::Yellow, "Please make SURE that you have a backup of your *.dat");
    common::WriteLnColor(con::Yellow, "and *.ndx files! ");
    common::WriteLnColor(con::Yellow,
                         "Finally, make sure your robot.dat and robot.ndx are in \\dev\\out .");
    con::WriteLn();
    common::WaitKey();
}

void SiteMenu() {
    for (;;) {
        con::ClrScr();
        con::WriteLn("(c)reate new file");
        con::WriteLn("(a)dd");
        con::WriteLn("(v)iew, delete and change");
        con::WriteLn("(q)uit");
        con::WriteLn();
        switch (UpperKey(common::WaitKey())) {
            case 'C':
                con::ClrScr();
                con::WriteLn("do you really want to create a new site-config (y/n)?");
                if (UpperKey(common::WaitKey()) == 'Y') {
                    common::CreateSiteFile(run.siteFileName, run.currentSite);
                }
                break;
            case 'V':
                BrowseSites();
                break;
            case 'A':
                AddSite();
                break;
            case 'Q':
                return;
            default:
                break;
        }
    }
}

[[noreturn]] void MainMenu() {
    for (;;) {
        con::ClrScr();
        con::WriteLn("(D)atabase utilities");
        con::WriteLn("(S)ite configuration");
        con::WriteLn("(q)uit");
        con::WriteLn();
        con::WriteLn("What would you like to do?");
        switch (UpperKey(common::WaitKey())) {
            case 'D':
                DatabaseMenu();
            case 'S':
                SiteMenu();
                break;
            case 'Q':
                QuitCurator();
            default:
                break;
        }
    }
}

}  // namespace

void QuitCurator() {
    common::CloseSiteFile();
    platform::Exit(0);
}

void ShowLongOption(const std::vector<std::string>& args) {
    static constexpr char kHelp[] =
        "Usage: curator [-c NICKNAME LOCALPATH SERVER/PATH RECDEPTH] [-?]\n"
        "Edits the site configuration file and creates, inspects and repairs\n"
        "object databases, through its menus.\n"
        "\n"
        "  -c ...     create one site with its database and end\n"
        "  -?, ?, help  the short help\n"
        "  --help     this help\n"
        "  --version  the version\n"
        "\n"
        "Reads Trawler.cfg in the current directory; the site file and the\n"
        "database pairs lie in its PATH. See curator(1).\n";
    if (!args.empty() && platform::AnswerLongOption(args[0], {"curator", kVersion, kHelp})) {
        platform::Exit(0);
    }
}

void RunCurator(const std::vector<std::string>& args) {
    run.PATH = common::ReadSettings().PATH;
    OpenSiteFile();
    const std::string first = args.empty() ? "" : args[0];
    if (first == "-?" || first == "?" || first == "help") {
        HelpText();
        QuitCurator();
    }
    if (first == "-c") CreateFromCommandLine(args);
    con::TextBackground(con::Blue);
    con::TextColor(con::White);
    Banner();
    MainMenu();
}

}  // namespace curator

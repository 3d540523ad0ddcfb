/*
 * Turns the program's arguments into the creation of one site, a short help text or a menu
 * session. RunCurator reads the settings first, because their PATH locates the site file, opens
 * that file, and then looks at the first argument. The steps share one RunState, and most report
 * through an optional End: empty means go on, filled means the session is over, and each caller
 * hands it up unchanged. For "-c" the server argument is checked and split before anything is
 * written to the site file or the database.
 */
#include "curator/shell.h"

#include <cctype>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "common/exitcodes.h"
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
#include "platform/files.h"
#include "platform/longoptions.h"

namespace curator {
namespace {

using std::to_string;

// Exit code of a command line that cannot be carried out as typed.
constexpr int kExitUsage = 2;

constexpr char kUsageLine[] = "curator -c <nickname> <LocalPath> <server/path> <RecDepth>";
// Printed by the help text and by both refusals of a "-c" line, so one edit here changes all
// three.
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
    con::WriteLn(kUsageLine);
    con::WriteLn();
    con::WriteLn("example:");
    con::WriteLn(kExampleLine);
}

// The SERVER/PATH argument of "-c" as the site file wants it: host (with
// its port) and path, no scheme. A URL pasted from a browser is the usual
// mistake, so http:// and https:// are taken off (the robot asks for
// http:// and follows a redirect to https); any other scheme, and a
// missing server, would give a site the robot cannot fetch.
struct ServerPath {
    std::string text;     // host/path
    std::string removed;  // the prefix taken off, or empty
    std::string refusal;  // why the argument is refused, or empty
};

// Compares only as many characters as the prefix has. A text shorter than the prefix is no error:
// substr stops at its end, and the comparison then fails on length.
bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
    return common::UpperCase(std::string_view(text).substr(0, prefix.size())) ==
           common::UpperCase(prefix);
}

// "letters:" ahead of the first "/" that is not a host's ":port".
bool HasScheme(const std::string& text) {
    const size_t colon = text.find(':');
    // A colon behind the first "/" belongs to the path, as in host/a:b. Without a "/" find gives
    // npos, which no colon position exceeds, so host:8080 goes on to the port test below.
    if (colon == std::string::npos || colon == 0 || colon > text.find('/')) return false;
    if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    // Letters, digits, "-" and "." also occur in host names, so passing this loop does not settle
    // the matter; what follows the colon does.
    for (size_t i = 1; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    // Takes what stands between the colon and the first "/". With no "/" the length is larger than
    // the rest of the text, and substr stops at the end.
    const std::string port = text.substr(colon + 1, text.find('/') - colon - 1);
    if (port.empty()) return true;
    for (char c : port)
        if (!std::isdigit(static_cast<unsigned char>(c))) return true;
    return false;
}

// Takes off one known prefix, refuses what still looks like a scheme, completes a bare server and
// then checks the form. When refusal comes back empty, text holds a "/" that is not its first
// character, and SiteFromArguments relies on that to split it.
ServerPath ReadServerPath(const std::string& arg) {
    ServerPath where{arg, "", ""};
    for (std::string_view prefix : {"http://", "https://"}) {
        if (!StartsWithNoCase(arg, prefix)) continue;
        where.removed = arg.substr(0, prefix.size());
        where.text = arg.substr(prefix.size());
        break;
    }
    if (HasScheme(where.text)) {
        where.refusal = "curator: " + arg + ": only http:// and https:// may lead SERVER/PATH.";
        return where;
    }
    // A server alone, with or without the prefix, names its start page.
    if (!where.text.empty() && where.text.find('/') == std::string::npos) where.text += '/';
    if (where.text.find('/') == std::string::npos || where.text.front() == '/') {
        where.refusal = "curator: " + arg + ": SERVER/PATH needs a server before its first /.";
    }
    return where;
}

End RefuseServerPath(const std::string& refusal) {
    con::WriteLn(refusal);
    con::WriteLn(kUsageLine);
    con::WriteLn("example:");
    con::WriteLn(kExampleLine);
    return End{kExitUsage};
}

// The site of a "-c" command line: <nickname> <LocalPath> <server/path>
// <RecDepth>, with `where` the server/path as ReadServerPath gave it.
common::SiteConfig SiteFromArguments(const std::vector<std::string>& args,
                                     const std::string& where) {
    common::SiteConfig s;
    // args[0] is the "-c" itself, so the four values are args[1] to args[4]. Each text is cut to
    // the capacity of its field.
    s.nickname = common::Cut(args[1], common::kNicknameCapacity);
    s.LocalPath = common::Cut(args[2], common::kPathCapacity);
    const size_t slash = where.find('/');
    s.server = common::Cut(where.substr(0, slash), common::kServerCapacity);
    s.RemPath = common::Cut(where.substr(slash), common::kPathCapacity);
    s.RecDepth = common::TextToInt(args[4]);
    s.MaxNrLinks = 200;
    s.MaxNrPics = 100;
    s.UseDBaseHTML = true;
    s.UseDBasePics = true;
    // Exclusion entries are numbered from 1, so the last index is kMaxExclusions itself.
    for (int i = 1; i <= common::kMaxExclusions; ++i) s.DoNotGet[i].clear();
    common::SetExclusionCount(s, 0);
    return s;
}

// Checks the arguments, appends the site to the site file and then sees to its database. An error
// in the arguments returns before the current site or a file is changed; a later failure leaves
// the appended site in place.
End CreateFromCommandLine(RunState& run, const std::vector<std::string>& args) {
    // The five include "-c"; further arguments are ignored.
    if (args.size() < 5) {
        NotEnoughParameters();
        return End{kExitUsage};
    }
    const ServerPath where = ReadServerPath(args[3]);
    if (!where.refusal.empty()) return RefuseServerPath(where.refusal);
    if (!where.removed.empty()) {
        con::WriteLn("Taken without its " + where.removed + ": " + where.text +
                     " (the robot adds http:// itself).");
    }
    common::SiteConfig& s = run.currentSite;
    s = SiteFromArguments(args, where.text);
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
    if (const platform::RuntimeFailure failure = common::AppendSite(s)) return Ended(failure);
    // Both names are built from PATH and server alone, not from the nickname, so two sites of one
    // server arrive at the same pair.
    run.pair.dataFileName = common::DataFileName(run.PATH, s.server);
    run.pair.indexFileName = common::IndexFileName(run.PATH, s.server);
    // Another site of the same server shares the pair: emptying it would
    // make that site's next run fetch everything again.
    const int64_t entries = PairEntries(run.pair);
    // Stays true when an existing pair is kept, since nothing is left to make then.
    bool created = true;
    if (entries > 0) {
        con::WriteLn("Database exists (" + to_string(entries) + " entries); kept.");
    } else {
        created = CreateDatabase(run.pair);
        // A failed file ends the session with its own error. A pair that was not made, but without
        // a failure, goes on to the exit code below.
        if (Failed(run.pair)) return Ended(run.pair.failure);
    }
    con::WriteLn("saved this site.");
    // The site is saved, its pair is not made: a script must know.
    if (!created) return End{common::kExitDatabaseBusy};
    return End{0};
}

// Finds the site file, asking whether to create it when it is missing;
// declining ends the session, as does a site file that fails.
std::optional<End> OpenSiteFile(RunState& run) {
    run.siteFileName = platform::ResolveName(run.PATH, common::kSiteFileName);
    std::string dir = ".";
    std::string name = run.siteFileName;
    common::SplitPath(run.siteFileName, dir, name);
    if (!common::FileExists(name, dir)) {
        con::WriteLn("Site configuration file does not exist.");
        con::WriteLn("Create a new one (y/n)?");
        const std::optional<char> key = common::AskKey();
        if (!key) return Interrupted();
        // Any key but y or Y counts as declining, and the session then ends with 0, not as an
        // error.
        if (UpperKey(*key) != 'Y') return End{0};
        if (const platform::RuntimeFailure failure =
                common::CreateSiteFile(run.siteFileName, run.currentSite))
            return Ended(failure);
        // Closed again so that a new file and one found on disk both go through the same open
        // below.
        common::CloseSiteFile();
    }
    if (const platform::RuntimeFailure failure = common::OpenSiteFile(run.siteFileName))
        return Ended(failure);
    return std::nullopt;
}

std::optional<End> Banner() {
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
    // Which key is pressed does not matter; only the end of input or a signal stops the session
    // here.
    if (!common::AskKey()) return Interrupted();
    return std::nullopt;
}

// Its "q" goes back to the main menu; nothing then.
std::optional<End> SiteMenu(RunState& run) {
    // Each round draws the menu again, so an unknown key just repeats it. All three dialogs behind
    // it work on the session's current site.
    for (;;) {
        con::ClrScr();
        con::WriteLn("(c)reate new file");
        con::WriteLn("(a)dd");
        con::WriteLn("(v)iew, delete and change");
        con::WriteLn("(q)uit");
        con::WriteLn();
        const std::optional<char> key = common::AskKey();
        if (!key) return Interrupted();
        std::optional<End> end;
        switch (UpperKey(*key)) {
            case 'C': {
                con::ClrScr();
                con::WriteLn("do you really want to create a new site-config (y/n)?");
                const std::optional<char> sure = common::AskKey();
                if (!sure) return Interrupted();
                if (UpperKey(*sure) == 'Y') {
                    if (const platform::RuntimeFailure failure =
                            common::CreateSiteFile(run.siteFileName, run.currentSite))
                        return Ended(failure);
                }
                break;
            }
            case 'V':
                end = BrowseSites(run.currentSite);
                break;
            case 'A':
                end = AddSite(run.currentSite);
                break;
            case 'Q':
                return std::nullopt;
            default:
                break;
        }
        // Filled only when a browse or add dialog met the end of the session; a normal return from
        // a dialog leaves it empty and shows the menu again.
        if (end) return end;
    }
}

End MainMenu(RunState& run) {
    for (;;) {
        con::ClrScr();
        con::WriteLn("(D)atabase utilities");
        con::WriteLn("(S)ite configuration");
        con::WriteLn("(q)uit");
        con::WriteLn();
        con::WriteLn("What would you like to do?");
        const std::optional<char> key = common::AskKey();
        if (!key) return Interrupted();
        switch (UpperKey(*key)) {
            case 'D':
                // There is no way back from here to this menu: whatever the database menu returns
                // ends the session. The site menu below does come back when it gives nothing.
                return DatabaseMenu(run);
            case 'S':
                if (std::optional<End> end = SiteMenu(run)) return *end;
                break;
            case 'Q':
                return End{0};
            default:
                break;
        }
    }
}

}  // namespace

bool ShowLongOption(const std::vector<std::string>& args) {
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
    // Only the first argument is considered, and the test for an empty list has to precede
    // args[0].
    return !args.empty() && platform::AnswerLongOption(args[0], {"curator", kVersion, kHelp});
}

End RunCurator(RunState& run, const std::vector<std::string>& args) {
    common::Settings settings;
    if (const platform::RuntimeFailure failure = common::ReadSettings(settings))
        return Ended(failure);
    run.PATH = settings.PATH;
    // Comes before the arguments are examined: "-c" needs the site file open to append to it. A
    // missing file therefore brings up the question for the short help too.
    if (auto end = OpenSiteFile(run)) return *end;
    const std::string first = args.empty() ? "" : args[0];
    if (first == "-?" || first == "?" || first == "help") {
        HelpText();
        return End{0};
    }
    if (first == "-c") return CreateFromCommandLine(run, args);
    // Colours are set only for the menu session, so the output of the help and of "-c" keeps the
    // colours it found. Any other first argument also ends up here.
    con::TextBackground(con::Blue);
    con::TextColor(con::White);
    if (std::optional<End> end = Banner()) return *end;
    return MainMenu(run);
}

void CloseFiles(RunState& run) {
    ClosePair(run.pair);
    common::CloseSiteFile();
}

}  // namespace curator

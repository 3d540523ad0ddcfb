/*
 * Drives the session's menu loop: make sure a pair is open, show the choices, run the action for
 * the typed key, then start over. Each step hands back an optional End, where empty means carry on
 * and a value travels up unchanged until DatabaseMenu returns it. The pair inside RunState is
 * shared by all steps, and its file names must be settled before it is opened.
 */
#include "curator/dbmenu.h"

#include <string>

#include "common/records.h"
#include "common/routines.h"
#include "common/text.h"
#include "curator/database.h"
#include "curator/repairs.h"
#include "curator/state.h"
#include "curator/ui.h"
#include "curator/views.h"
#include "platform/console.h"

namespace curator {
namespace {

// The starting values describe a bare file name: the current directory and the name itself.
bool Exists(const std::string& fileName) {
    std::string dir = ".";
    std::string name = fileName;
    common::SplitPath(fileName, dir, name);
    return common::FileExists(name, dir);
}

// One missing file is enough to make the pair count as missing.
bool PairExists(const DatabasePair& db) {
    return Exists(db.dataFileName) && Exists(db.indexFileName);
}

// Before a question whose "y" empties the pair: how many entries go, when
// any do (one file of a half-missing pair may still hold them).
void SayWhatIsLost(const DatabasePair& db) {
    // Works on a closed pair too, since the count comes from file sizes. With a data file of a
    // header and 7 records and no index file, the line reports 7.
    const int64_t entries = PairEntries(db);
    if (entries > 0) {
        common::WriteLnColor(con::LightRed,
                             "The database holds " + std::to_string(entries) + " entries.");
    }
}

// The files are missing: create them, quit, or (any other key) ask for
// another server.
std::optional<End> MissingPairDialog(DatabasePair& db) {
    common::WriteLnColor(con::LightRed, "CAUTION!");
    common::WriteLnColor(con::LightRed, "The database files: ");
    con::WriteLn(db.dataFileName);
    con::WriteLn(db.indexFileName);
    common::WriteLnColor(con::LightRed, " are corrupt or missing.");
    con::WriteLn();
    common::WriteLnColor(con::LightRed,
                         "Would you like to (c)reate, (q)uit or enter a new name (anykey)?");
    const std::optional<char> typed = common::AskKey();
    if (!typed) return Interrupted();
    const char key = UpperKey(*typed);
    if (key == 'Q') return End{0};
    if (key != 'C') return std::nullopt;
    SayWhatIsLost(db);
    common::WriteLnColor(con::LightRed, "Really create a new one (y/n)?");
    const std::optional<char> sure = common::AskKey();
    if (!sure) return Interrupted();
    // The result is not needed here: ChooseDatabase tests the files again, so a new pair is
    // accepted there, while a declined one leads back to the name prompt.
    if (UpperKey(*sure) == 'Y') CreateDatabase(db);
    return EndDue(db);
}

void ShowMenu(const RunState& run) {
    con::WriteLn("Database for server: " + run.serverName);
    con::WriteLn("You can:");
    con::WriteLn();
    con::WriteLn("(V)iew Database");
    con::WriteLn("view (D)AT only");
    con::WriteLn("view (N)DX only");
    con::WriteLn("delete (b)ad entries");
    con::WriteLn("delete (o)wnerless entries (can take time)");
    con::WriteLn("(c)reate a new one");
}

// A pair that a robot run or another curator holds is not touched; the
// user picks another server or quits.
std::optional<End> RefusedPairDialog() {
    con::WriteLn();
    common::WriteLnColor(con::LightRed, "(q)uit or enter a new name (anykey)?");
    const std::optional<char> key = common::AskKey();
    if (!key) return Interrupted();
    if (UpperKey(*key) == 'Q') return End{0};
    return std::nullopt;
}

std::optional<End> OpenChosenPair(RunState& run) {
    Ask ask = Ask::IfMissing;
    for (;;) {
        if (auto end = ChooseDatabase(run, ask)) return end;
        // A pair still open from the last round is kept as it is, lock included.
        if (PairIsOpen(run.pair) || OpenPair(run.pair)) return std::nullopt;
        // OpenPair answers false both for a failed file and for a pair held elsewhere, so the
        // failure is ruled out before the user is offered another name.
        if (Failed(run.pair)) return Ended(run.pair.failure);
        if (auto end = RefusedPairDialog()) return end;
        con::ClrScr();
        // The refused pair's files exist, so with IfMissing ChooseDatabase would accept the same
        // names at once and the prompt would not appear.
        ask = Ask::Always;
    }
}

// The end of the session when the action's "q", its dialogs or its work on
// the pair asked for one.
std::optional<End> RunAction(DatabasePair& db, char key) {
    switch (UpperKey(key)) {
        case 'B':
            DeleteBadEntries(db);
            break;
        case 'O':
            DeleteOwnerlessEntries(db);
            break;
        case 'C': {
            SayWhatIsLost(db);
            con::WriteLn("Are you sure your want to create a new base and delete the old (y/n)?");
            const std::optional<char> sure = common::AskKey();
            if (!sure) return Interrupted();
            if (UpperKey(*sure) == 'Y') CreateDatabase(db);
            break;
        }
        case 'Q':
            return End{0};
        case 'D':
            // The views return their own end of session, so they bypass the EndDue below.
            return ViewDat(db);
        case 'N':
            return ViewNdx(db);
        case 'V':
            return ViewDatabase(db);
        // An unknown key does nothing, and the menu is drawn again.
        default:
            break;
    }
    return EndDue(db);
}

}  // namespace

std::optional<End> ChooseDatabase(RunState& run, Ask ask) {
    DatabasePair& db = run.pair;
    for (;;) {
        if (ask == Ask::IfMissing && PairExists(db)) return std::nullopt;
        // Always holds for one round only; otherwise a pair just created in the dialog would be
        // met with another name prompt.
        ask = Ask::IfMissing;
        // The open files and the lock belong to the old names, so they are let go before the names
        // change.
        ClosePair(db);
        con::Write("database for server: ");
        const std::optional<std::string> server = common::ReadLine(common::kMaxText);
        if (!server) return Interrupted();
        run.serverName = *server;
        // The new names stay in the pair even when no files match them, because the dialog shows
        // them and creates the files under them.
        db.dataFileName = common::DataFileName(run.PATH, run.serverName);
        db.indexFileName = common::IndexFileName(run.PATH, run.serverName);
        if (PairExists(db)) return std::nullopt;
        if (auto end = MissingPairDialog(db)) return end;
    }
}

End DatabaseMenu(RunState& run) {
    for (;;) {
        con::ClrScr();
        // Runs before every menu, so an action that leaves the pair closed is followed by a fresh
        // open.
        if (auto end = OpenChosenPair(run)) return *end;
        ShowMenu(run);
        const std::optional<char> key = common::AskKey();
        if (!key) return Interrupted();
        if (auto end = RunAction(run.pair, *key)) return *end;
    }
}

}  // namespace curator

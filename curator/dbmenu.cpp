#include "curator/dbmenu.h"

#include <string>

#include "common/records.h"
#include "common/routines.h"
#include "common/text.h"
#include "curator/database.h"
#include "curator/repairs.h"
#include "curator/shell.h"
#include "curator/state.h"
#include "curator/ui.h"
#include "curator/views.h"
#include "platform/console.h"

namespace curator {
namespace {

bool Exists(const std::string& fileName) {
    std::string dir = ".";
    std::string name = fileName;
    common::SplitPath(fileName, dir, name);
    return common::FileExists(name, dir);
}

bool PairExists() { return Exists(run.dataFileName) && Exists(run.indexFileName); }

// Before a question whose "y" empties the pair: how many entries go, when
// any do (one file of a half-missing pair may still hold them).
void SayWhatIsLost() {
    const int64_t entries = PairEntries();
    if (entries > 0) {
        common::WriteLnColor(con::LightRed,
                             "The database holds " + std::to_string(entries) + " entries.");
    }
}

// The files are missing: create them, quit, or (any other key) ask for
// another server.
void MissingPairDialog() {
    common::WriteLnColor(con::LightRed, "CAUTION!");
    common::WriteLnColor(con::LightRed, "The database files: ");
    con::WriteLn(run.dataFileName);
    con::WriteLn(run.indexFileName);
    common::WriteLnColor(con::LightRed, " are corrupt or missing.");
    con::WriteLn();
    common::WriteLnColor(con::LightRed,
                         "Would you like to (c)reate, (q)uit or enter a new name (anykey)?");
    char key = UpperKey(common::WaitKey());
    if (key == 'C') {
        SayWhatIsLost();
        common::WriteLnColor(con::LightRed, "Really create a new one (y/n)?");
        if (UpperKey(common::WaitKey()) == 'Y') CreateDatabase();
    } else if (key == 'Q') {
        QuitCurator();
    }
}

void ShowMenu() {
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
void RefusedPairDialog() {
    con::WriteLn();
    common::WriteLnColor(con::LightRed, "(q)uit or enter a new name (anykey)?");
    if (UpperKey(common::WaitKey()) == 'Q') QuitCurator();
}

void OpenChosenPair() {
    Ask ask = Ask::IfMissing;
    for (;;) {
        ChooseDatabase(ask);
        if (PairIsOpen() || OpenPair()) return;
        RefusedPairDialog();
        con::ClrScr();
        ask = Ask::Always;
    }
}

void RunAction(char key) {
    switch (UpperKey(key)) {
        case 'B':
            DeleteBadEntries();
            break;
        case 'O':
            DeleteOwnerlessEntries();
            break;
        case 'C':
            SayWhatIsLost();
            con::WriteLn("Are you sure your want to create a new base and delete the old (y/n)?");
            if (UpperKey(common::WaitKey()) == 'Y') CreateDatabase();
            break;
        case 'Q':
            ClosePair();
            QuitCurator();
        case 'D':
            ViewDat();
            break;
        case 'N':
            ViewNdx();
            break;
        case 'V':
            ViewDatabase();
            break;
        default:
            break;
    }
}

}  // namespace

void ChooseDatabase(Ask ask) {
    for (;;) {
        if (ask == Ask::IfMissing && PairExists()) return;
        ask = Ask::IfMissing;
        ClosePair();
        con::Write("database for server: ");
        run.serverName = common::ReadLine(common::kMaxText);
        run.dataFileName = common::DataFileName(run.PATH, run.serverName);
        run.indexFileName = common::IndexFileName(run.PATH, run.serverName);
        if (PairExists()) return;
        MissingPairDialog();
    }
}

void DatabaseMenu() {
    for (;;) {
        con::ClrScr();
        OpenChosenPair();
        ShowMenu();
        RunAction(common::WaitKey());
    }
}

}  // namespace curator

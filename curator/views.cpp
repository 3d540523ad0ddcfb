#include "curator/views.h"

#include <cstdint>
#include <optional>
#include <string>

#include "common/records.h"
#include "common/routines.h"
#include "common/text.h"
#include "curator/database.h"
#include "curator/repairs.h"
#include "curator/ui.h"
#include "platform/console.h"

namespace curator {
namespace {

using std::to_string;

struct ViewKind {
    int perPage;
    int stepBack;
    int64_t (*count)(const DatabasePair& db);
    void (*heading)(int64_t count);
    void (*show)(const DatabasePair& db, int64_t n);
    void (*remove)(DatabasePair& db, int64_t n);  // nullptr: no delete dialog
    bool offersKill;
    bool offersBad;
    bool noticeWhenShort;
};

// A rule across the window, which the write's wrap ends: drawing only, so
// a transcript of plain lines leaves it out.
void WriteRule(int colour) {
    const con::Window w = con::CurrentWindow();
    int attr = con::TextAttr();
    con::TextColor(colour);
    con::WriteDecoration(std::string(w.right - w.left + 1, con::kHLine));
    con::TextColor(attr & 0x0F);
    con::TextBackground(con::Blue);
}

std::string DateText(const common::DataRecord& r) {
    return to_string(r.day) + "." + to_string(r.month) + "." + to_string(r.year) + " ; " +
           to_string(r.hour) + ":" + to_string(r.minute) + ":" + to_string(r.second);
}

// The entry shows nothing when its file fails: the session ends.
void ShowNdxEntry(const DatabasePair& db, int64_t n) {
    common::IndexRecord entry;
    ReadNdx(db, n, entry);
    if (Failed(db)) return;
    WriteLnNumber("Index-Entry no.: ", n);
    con::WriteLn("Path:                  " + entry.path);
    WriteLnNumber("is in DAT on position: ", entry.DatPos);
}

void ShowDatEntry(const DatabasePair& db, int64_t n) {
    common::DataRecord record;
    ReadDat(db, n, record);
    if (Failed(db)) return;
    WriteLnNumber("DAT-Entry no.: ", n);
    con::WriteLn("File: " + record.path);
    con::WriteLn("from server: " + record.server);
    con::WriteLn("Dated      : " + DateText(record));
}

// The data side of an index entry; empty when its pointer reaches no
// data entry.
common::DataRecord DataOf(const DatabasePair& db, const common::IndexRecord& entry) {
    common::DataRecord record;
    if (entry.DatPos < 0 || entry.DatPos > DatCount(db) - 1) {
        con::WriteLn("database error.");
        return record;
    }
    ReadDat(db, entry.DatPos, record);  // position 0 is refused: the header is no entry
    return record;
}

void ShowPair(const DatabasePair& db, int64_t n) {
    common::IndexRecord entry;
    ReadNdx(db, n, entry);
    if (Failed(db)) return;
    common::DataRecord data = DataOf(db, entry);
    if (Failed(db)) return;
    WriteLnNumber("Entry no.             : ", n);
    con::WriteLn("Entry in NDX          : " + entry.path);
    con::WriteLn("points to Entry in DAT: " + data.path);
    if (entry.path != data.path)
        common::WriteLnColor(con::LightRed,
                             "                       caution! NDX and DAT are not equal!");
    con::WriteLn("from server           : " + data.server);
    con::WriteLn("Dated                 : " + DateText(data));
}

void NdxHeading(int64_t count) {
    con::WriteLn("Entrys: " + to_string(count) +
                 "; press \"j\" to jump to a specified position, \"q\" to quit.");
}

void DatHeading(int64_t count) {
    con::WriteLn("Entrys: " + to_string(count) +
                 "; (j)ump, (d)elete an entry, (k)ill all empty entrys, (q)uit.");
}

void PairHeading(int64_t count) {
    con::WriteLn("Entrys: " + to_string(count));
    con::WriteLn("(j)ump, (d)elete entry, delete (b)ad entrys, (k)ill empty entrys, (q)uit.");
}

// The data view deletes the data entry shown under the number, with the
// index entries that belong to it; never another data record.
void RemoveDatEntry(DatabasePair& db, int64_t n) {
    DeleteDatEntry(db, n, OwnerSearch::PointerOrPath);
}

// Where a view stands: the first entry of its next page, and the number of
// records of the file it pages through.
struct Place {
    int64_t entry = 1;
    int64_t count = 0;
};

void FitPage(const ViewKind& kind, Place& at) {
    if (at.entry + kind.perPage - 1 > at.count - 1) at.entry = at.count - kind.perPage;
    if (at.entry < 1) at.entry = 1;
}

// Shows the page from `at.entry` on and moves `at.entry` to the page after it.
void ShowPage(const DatabasePair& db, const ViewKind& kind, Place& at) {
    con::ClrScr();
    kind.heading(at.count);
    WriteRule(con::Yellow);
    const int64_t first = at.entry;
    for (int64_t n = first; n < first + kind.perPage && n <= at.count - 1; ++n) {
        kind.show(db, n);
        if (Failed(db)) return;
        WriteRule(con::LightBlue);
    }
    at.entry = first + kind.perPage;
}

// The dialogs of a view answer the key they read, if they read one: the
// view goes on testing it as if it had been typed at the page, so that a
// key answering a dialog can open the next one or leave the view. A dialog
// that meets the end of the session instead says so.
struct Answer {
    std::optional<char> key;
    bool sessionEnds = false;
};

Answer NotValid() {
    con::WriteLn("You have not entered a valid number.");
    const std::optional<char> key = common::AskKey();
    return Answer{key, !key};
}

// The number typed, if it is one; the end of the session instead of a line.
std::optional<int64_t> TypedNumber(bool& sessionEnds) {
    const std::optional<std::string> line = common::ReadLine(common::kMaxText);
    sessionEnds = !line;
    if (!line) return std::nullopt;
    return common::ParseInt(*line);
}

Answer JumpDialog(Place& at) {
    con::ClrScr();
    con::Write("Please give the number of the entry to jump to (0.." + to_string(at.count - 1) +
               "): ");
    bool sessionEnds = false;
    auto number = TypedNumber(sessionEnds);
    if (sessionEnds) return Answer{std::nullopt, true};
    if (!number) return NotValid();
    at.entry = *number;
    return Answer{};
}

Answer DeleteDialog(DatabasePair& db, const ViewKind& kind, Place& at) {
    con::ClrScr();
    con::Write("Please give the number of the entry to delete (0.." + to_string(at.count - 1) +
               "): ");
    bool sessionEnds = false;
    auto number = TypedNumber(sessionEnds);
    if (sessionEnds) return Answer{std::nullopt, true};
    if (!number || *number > at.count - 1 || *number < 1) return NotValid();
    kind.remove(db, *number);
    at.count = kind.count(db);
    return Answer{};
}

std::optional<char> Ask(const char* question) {
    con::ClrScr();
    con::WriteLn(question);
    return common::AskKey();
}

// A repair started from a view begins the view afresh. The keys the repair
// reads are its own: a q that stops it leaves the user in the view.
void AfterRepair(const DatabasePair& db, const ViewKind& kind, Place& at) {
    at = {1, kind.count(db)};
}

std::optional<End> RunView(DatabasePair& db, const ViewKind& kind) {
    Place at{1, kind.count(db)};
    char key = ' ';
    while (UpperKey(key) != 'Q') {
        FitPage(kind, at);
        if (kind.noticeWhenShort && at.count - 5 < 1) {
            con::WriteLn("The database contains only " + to_string(at.count) + " entrys.");
            // The key that acknowledges the notice does nothing else.
            if (!common::AskKey()) return Interrupted();
        }
        ShowPage(db, kind, at);
        if (auto end = EndDue(db)) return end;
        const std::optional<char> typed = common::AskKey();
        if (!typed) return Interrupted();
        key = *typed;
        if (key == '-') at.entry -= kind.stepBack;
        auto follow = [&key](const Answer& answer) {
            key = answer.key.value_or(key);
            return !answer.sessionEnds;
        };
        if (UpperKey(key) == 'J' && !follow(JumpDialog(at))) return Interrupted();
        if (UpperKey(key) == 'D' && kind.remove && !follow(DeleteDialog(db, kind, at))) {
            return Interrupted();
        }
        if (auto end = EndDue(db)) return end;
        if (UpperKey(key) == 'K' && kind.offersKill) {
            const std::optional<char> sure = Ask("Are your sure to kill all empty entrys (y/n)?");
            if (!sure) return Interrupted();
            key = *sure;
            if (UpperKey(key) == 'Y') {
                KillEmptyEntries(db);
                if (auto end = EndDue(db)) return end;
                AfterRepair(db, kind, at);
            }
        }
        if (UpperKey(key) == 'B' && kind.offersBad) {
            const std::optional<char> sure = Ask("Are your sure to kill all bad entrys (y/n)?");
            if (!sure) return Interrupted();
            key = *sure;
            if (UpperKey(key) == 'Y') {
                DeleteBadEntries(db);
                if (auto end = EndDue(db)) return end;
                AfterRepair(db, kind, at);
            }
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<End> ViewNdx(DatabasePair& db) {
    return RunView(db, {5, 10, NdxCount, NdxHeading, ShowNdxEntry, nullptr, false, false, true});
}

std::optional<End> ViewDat(DatabasePair& db) {
    return RunView(db,
                   {4, 8, DatCount, DatHeading, ShowDatEntry, RemoveDatEntry, true, false, false});
}

std::optional<End> ViewDatabase(DatabasePair& db) {
    return RunView(db, {3, 8, NdxCount, PairHeading, ShowPair, DeleteEntry, true, true, false});
}

}  // namespace curator

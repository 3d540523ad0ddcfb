#include "curator/views.h"

#include <cstdint>
#include <string>

#include "common/records.h"
#include "common/routines.h"
#include "curator/database.h"
#include "curator/repairs.h"
#include "curator/state.h"
#include "curator/ui.h"
#include "platform/console.h"

namespace curator {
namespace {

using std::to_string;

struct ViewKind {
    int perPage;
    int stepBack;
    int64_t (*count)();
    void (*heading)(int64_t count);
    void (*show)(int64_t n);
    void (*remove)(int64_t n);  // nullptr: no delete dialog
    bool offersKill;
    bool offersBad;
    bool noticeWhenShort;
};

const std::string kRule(80, '\xC4');

std::string DateText(const common::DataRecord& r) {
    return to_string(r.day) + "." + to_string(r.month) + "." + to_string(r.year) + " ; " +
           to_string(r.hour) + ":" + to_string(r.minute) + ":" + to_string(r.second);
}

void ShowNdxEntry(int64_t n) {
    ReadNdx(n, run.workNdx);
    WriteLnNumber("Index-Entry no.: ", n);
    con::WriteLn("Path:                  " + run.workNdx.path);
    WriteLnNumber("is in DAT on position: ", run.workNdx.DatPos);
}

void ShowDatEntry(int64_t n) {
    ReadDat(n, run.workDat);
    WriteLnNumber("DAT-Entry no.: ", n);
    con::WriteLn("File: " + run.workDat.path);
    con::WriteLn("from server: " + run.workDat.server);
    con::WriteLn("Dated      : " + DateText(run.workDat));
}

// The data side of an index entry; empty when its pointer reaches no
// data entry.
common::DataRecord DataOf(const common::IndexRecord& entry) {
    if (entry.DatPos < 0 || entry.DatPos > DatCount() - 1) {
        con::WriteLn("database error.");
        return {};
    }
    if (entry.DatPos == 0) {
        ReadDat(0, run.workDat);  // refused: the header is no entry
        return {};
    }
    ReadDat(entry.DatPos, run.workDat);
    return run.workDat;
}

void ShowPair(int64_t n) {
    ReadNdx(n, run.workNdx);
    common::DataRecord data = DataOf(run.workNdx);
    WriteLnNumber("Entry no.             : ", n);
    con::WriteLn("Entry in NDX          : " + run.workNdx.path);
    con::WriteLn("points to Entry in DAT: " + data.path);
    if (run.workNdx.path != data.path)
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
void RemoveDatEntry(int64_t n) { DeleteDatEntry(n, OwnerSearch::PointerOrPath); }

void FitPage(const ViewKind& kind, int64_t count) {
    if (run.currentEntry + kind.perPage - 1 > count - 1) run.currentEntry = count - kind.perPage;
    if (run.currentEntry < 1) run.currentEntry = 1;
}

void ShowPage(const ViewKind& kind, int64_t count) {
    con::ClrScr();
    kind.heading(count);
    common::WriteColor(con::Yellow, kRule);
    int64_t first = run.currentEntry;
    for (int64_t n = first; n < first + kind.perPage && n <= count - 1; ++n) {
        kind.show(n);
        common::WriteColor(con::LightBlue, kRule);
    }
    run.currentEntry = first + kind.perPage;
}

void NotValid() {
    con::WriteLn("You have not entered a valid number.");
    run.currentKey = common::WaitKey();
}

void JumpDialog(int64_t count) {
    con::ClrScr();
    con::Write("Please give the number of the entry to jump to (0.." + to_string(count - 1) + "): ");
    auto number = ParseEntryNumber(common::ReadLine(255));
    if (!number) return NotValid();
    run.currentEntry = *number;
}

void DeleteDialog(const ViewKind& kind, int64_t& count) {
    con::ClrScr();
    con::Write("Please give the number of the entry to delete (0.." + to_string(count - 1) + "): ");
    auto number = ParseEntryNumber(common::ReadLine(255));
    if (!number || *number > count - 1 || *number < 1) return NotValid();
    kind.remove(*number);
    count = kind.count();
}

bool Confirmed(const char* question) {
    con::ClrScr();
    con::WriteLn(question);
    run.currentKey = common::WaitKey();
    return UpperKey(run.currentKey) == 'Y';
}

void RunView(const ViewKind& kind) {
    run.currentEntry = 1;
    int64_t count = kind.count();
    while (UpperKey(run.currentKey) != 'Q') {
        FitPage(kind, count);
        if (kind.noticeWhenShort && count - 5 < 1) {
            con::WriteLn("The database contains only " + to_string(count) + " entrys.");
            run.currentKey = common::WaitKey();
        }
        ShowPage(kind, count);
        run.currentKey = common::WaitKey();
        if (run.currentKey == '-') run.currentEntry -= kind.stepBack;
        if (UpperKey(run.currentKey) == 'J') JumpDialog(count);
        if (UpperKey(run.currentKey) == 'D' && kind.remove) DeleteDialog(kind, count);
        if (UpperKey(run.currentKey) == 'K' && kind.offersKill &&
            Confirmed("Are your sure to kill all empty entrys (y/n)?")) {
            KillEmptyEntries();
            run.currentEntry = 1;
            count = kind.count();
        }
        if (UpperKey(run.currentKey) == 'B' && kind.offersBad &&
            Confirmed("Are your sure to kill all bad entrys (y/n)?")) {
            DeleteBadEntries();
            run.currentEntry = 1;
            count = kind.count();
        }
    }
}

}  // namespace

void ViewNdx() {
    RunView({5, 10, NdxCount, NdxHeading, ShowNdxEntry, nullptr, false, false, true});
}

void ViewDat() {
    RunView({4, 8, DatCount, DatHeading, ShowDatEntry, RemoveDatEntry, true, false, false});
}

void ViewDatabase() {
    RunView({3, 8, NdxCount, PairHeading, ShowPair, DeleteEntry, true, true, false});
}

}  // namespace curator

/*
 * Edits sites in a buffer handed in by the caller and writes the file only after a confirmed
 * question, or when a deletion is confirmed. BrowseSites reads the site it shows afresh each round
 * and calls ChangeSite for edits, while AddSite fills the same buffer field by field and appends
 * it. The small helpers return false when input ends or a signal comes, never for a wrong entry,
 * and the public dialogs turn that false into an End. Site numbers count from 0, fields and
 * exclusions from 1.
 */
#include "curator/sites.h"

#include <algorithm>
#include <optional>
#include <string>

#include "common/routines.h"
#include "common/siteconfig.h"
#include "common/text.h"
#include "curator/ui.h"
#include "platform/console.h"

namespace curator {
namespace {

using common::SiteConfig;
using std::to_string;

// A typed answer; nothing when the session ends instead.
std::optional<std::string> Prompted(const std::string& prompt) {
    con::Write(prompt);
    return common::ReadLine(common::kMaxText);
}

// Waits for the key that acknowledges a notice; false when the session
// ends instead.
bool Acknowledged() { return common::AskKey().has_value(); }

// Asks for field `m` (1 to 9) of the buffer. False when the session ends
// instead: the field stays as it was.
bool AskField(SiteConfig& s, int m) {
    // Entry 0 is a filler so that the field number indexes its prompt directly.
    static constexpr const char* kPrompts[10] = {"",
                                                 "Nickname : ",
                                                 "server   : ",
                                                 "RemPath  : ",
                                                 "LocalPath: ",
                                                 "RecDepth : ",
                                                 "MaxNrLinks : ",
                                                 "MaxNrPics : ",
                                                 "UseDBaseHTML : ",
                                                 "UseDBasePics : "};
    // A number without a field asks nothing and lets the dialog go on, since false would end the
    // session.
    if (m < 1 || m > 9) return true;
    // Once the prompt is shown the old value is not offered again: whatever line comes back
    // replaces it, even an empty one.
    const std::optional<std::string> typed = Prompted(kPrompts[m]);
    if (!typed) return false;
    const std::string& text = *typed;
    switch (m) {
        case 1:
            s.nickname = common::Cut(text, common::kNicknameCapacity);
            break;
        case 2:
            s.server = common::Cut(text, common::kServerCapacity);
            break;
        case 3:
            s.RemPath = common::Cut(text, common::kPathCapacity);
            break;
        case 4:
            s.LocalPath = common::Cut(text, common::kPathCapacity);
            break;
        case 5:
            s.RecDepth = common::TextToInt(text);
            break;
        case 6:
            s.MaxNrLinks = common::TextToInt(text);
            break;
        case 7:
            s.MaxNrPics = common::TextToInt(text);
            break;
        // Only "true", exactly, is true.
        case 8:
            s.UseDBaseHTML = text == "true";
            break;
        case 9:
            s.UseDBasePics = text == "true";
            break;
        default:
            break;
    }
    return true;
}

// The site's lines and the empty line that closes the list.
void ListSite(const SiteConfig& s, common::SiteLines lines) {
    common::ShowSite(s, lines);
    con::WriteLn();
}

std::string ExclusionPrompt(int i) { return "DoNotGet[" + to_string(i) + "]   : "; }

// Asks for exclusion entry `i`; false when the session ends instead.
bool AskExclusion(SiteConfig& s, int i) {
    const std::optional<std::string> typed = Prompted(ExclusionPrompt(i));
    if (!typed) return false;
    s.DoNotGet[i] = common::Cut(*typed, common::kPathCapacity);
    return true;
}

// `k` is the present number of exclusions. The new text goes into entry k + 1 and the count is
// raised only afterwards, so input that ends at the prompt leaves the list as it was. A full list
// is reported and the dialog goes on.
bool AddExclusion(SiteConfig& s, int k) {
    if (k >= common::kMaxExclusions) {
        con::WriteLn("The DoNotGet list is full (" + to_string(common::kMaxExclusions) +
                     " entries); nothing was added.");
        return Acknowledged();
    }
    if (!AskExclusion(s, k + 1)) return false;
    common::SetExclusionCount(s, k + 1);
    return true;
}

bool RemoveExclusion(SiteConfig& s, int k) {
    const std::optional<std::string> typed = Prompted("Which one? ");
    if (!typed) return false;
    int32_t j = common::TextToInt(*typed);
    if (j >= 1 && j <= k) {
        // The last entry fills the gap, so the order of the list can change: with four entries,
        // removing 2 moves entry 4 to place 2 and leaves three. Removing the last one copies it
        // onto itself. With an empty list no number passes the test above.
        s.DoNotGet[j] = s.DoNotGet[k];
        common::SetExclusionCount(s, k - 1);
        return true;
    }
    con::WriteLn("not a valid value. Please gimme a number between 1 and " + to_string(k) + " .");
    return Acknowledged();
}

// What one choice of the change dialog leads to.
enum class Choice { Again, Done, SessionEnds };

// Runs one choice of the change dialog; Done on "q".
Choice ChangeChoice(SiteConfig& s, int n) {
    con::ClrScr();
    // Counted anew on each call, because the previous choice may have added or removed an
    // exclusion.
    int k = common::ExclusionCount(s);
    con::WriteLn("changing no. " + to_string(n) +
                 "; change what (a=new DoNotGet, d=delete a DoNotGet, q=quit)?");
    con::WriteLn();
    ListSite(s, common::SiteLines::Numbered);
    const std::optional<std::string> typed = common::ReadLine(common::kMaxText);
    if (!typed) return Choice::SessionEnds;
    const std::string& choice = *typed;
    int32_t m = common::TextToInt(choice);
    bool goesOn = true;
    if (m >= 1 && m <= 9) goesOn = AskField(s, m);
    // Exclusions follow the nine fields in the numbering: with three of them 10 to 12 are valid,
    // and 11 asks for entry 2.
    if (m >= 10 && m <= k + 9) goesOn = AskExclusion(s, m - 9);
    if (choice == "a") goesOn = AddExclusion(s, k);
    if (choice == "d") goesOn = RemoveExclusion(s, k);
    if (!goesOn) return Choice::SessionEnds;
    return choice != "q" ? Choice::Again : Choice::Done;
}

// False when the session ends instead.
bool ReportDeletion(common::SiteDeletion result) {
    if (result == common::SiteDeletion::Deleted) {
        con::WriteLn("deleted.");
        // A deletion goes on without waiting for a key; only the notice below has to be
        // acknowledged.
        return true;
    }
    con::WriteLn("entry does not exist.");
    return Acknowledged();
}

// The answer; nothing when the session ends instead.
std::optional<bool> AllOk() {
    con::WriteLn();
    con::WriteLn("all ok (y/n)?");
    const std::optional<char> key = common::AskKey();
    if (!key) return std::nullopt;
    // Every key other than y or Y means no.
    return UpperKey(*key) == 'Y';
}

}  // namespace

std::optional<End> BrowseSites(SiteConfig& buffer) {
    int n = 0;
    int c = common::SiteCount();
    platform::RuntimeFailure failure;
    // An empty file has c = 0, so the loop is not entered and the caller gets its menu back at
    // once. Reading the site again each round also drops edits that were left unconfirmed in
    // ChangeSite.
    while (n >= 0 && n <= c - 1) {
        // Another session may have shortened the file since it was counted.
        if (!common::ReadSiteIfThere(n, buffer, failure)) {
            // A false without a failure means only that the site is gone, which the recount below
            // handles.
            if (failure) return Ended(failure);
            c = common::SiteCount();
            // With n = 4 and three sites left, n becomes 2. If none is left n becomes -1 and the
            // loop ends.
            n = std::min(n, c - 1);
            continue;
        }
        con::ClrScr();
        con::WriteLn("No: " + to_string(n) +
                     " -> +/-, h=(c)hange this site, d=(d)elete this site, q=(q)uit");
        con::WriteLn();
        ListSite(buffer, common::SiteLines::Plain);
        const std::optional<char> typed = common::AskKey();
        if (!typed) return Interrupted();
        const char key = *typed;
        if (key == 'q') return std::nullopt;
        switch (UpperKey(key)) {
            case '+':
                ++n;
                break;
            case '-':
                --n;
                break;
            case 'C':
                if (std::optional<End> end = ChangeSite(buffer, n)) return end;
                break;
            case 'D': {
                common::WriteLnColor(con::LightRed, "delete this site, sure (y/n)?");
                const std::optional<char> sure = common::AskKey();
                if (!sure) return Interrupted();
                if (UpperKey(*sure) == 'Y') {
                    const common::SiteDeletion deletion = common::DeleteSite(n, buffer, failure);
                    // The failure is tested before the result is reported, so a broken file is not
                    // announced as a deletion or a missing entry.
                    if (failure) return Ended(failure);
                    if (!ReportDeletion(deletion)) return Interrupted();
                }
                c = common::SiteCount();
                break;
            }
            default:
                break;
        }
        // Stepping past either end stays on the last or first site: + on the last of three gives
        // 3, then 2, and - on the first gives -1, then 0. After the last remaining site is deleted
        // c is 0 and n ends at 0, which fails the loop test.
        if (n > c - 1) n = c - 1;
        if (n < 0) n = 0;
    }
    return std::nullopt;
}

std::optional<End> ChangeSite(SiteConfig& buffer, int n) {
    con::ClrScr();
    // Tested against a fresh count, because another session can have shortened the file since the
    // caller chose `n`.
    if (n < 0 || n >= common::SiteCount()) {
        con::WriteLn("entry does not exist.");
        if (!Acknowledged()) return Interrupted();
        return std::nullopt;
    }
    if (const platform::RuntimeFailure failure = common::ReadSite(n, buffer)) return Ended(failure);
    Choice choice;
    // The body is empty because each call handles one complete choice, including its screen.
    while ((choice = ChangeChoice(buffer, n)) == Choice::Again) {
    }
    if (choice == Choice::SessionEnds) return Interrupted();
    const std::optional<bool> ok = AllOk();
    if (!ok) return Interrupted();
    // A no leaves the file alone but does not restore the buffer.
    if (*ok) {
        if (const platform::RuntimeFailure failure = common::WriteSite(n, buffer))
            return Ended(failure);
    }
    return std::nullopt;
}

// Asks for all nine fields and then the exclusions. If the session ends on the way, the buffer is
// partly overwritten but nothing has been appended.
std::optional<End> AddSite(SiteConfig& buffer) {
    for (int m = 1; m <= 9; ++m)
        if (!AskField(buffer, m)) return Interrupted();
    int count = 0;
    for (int i = 1; i <= common::kMaxExclusions; ++i) {
        const std::optional<std::string> entry = Prompted("DoNotGet[" + to_string(i) + "]  : ");
        if (!entry) return Interrupted();
        const std::string text = common::Cut(*entry, common::kPathCapacity);
        // The first empty line closes the list: two texts and an empty third give a count of 2. An
        // empty first line gives 0, which drops the exclusions of the site that was in the buffer
        // before.
        if (text.empty()) break;
        buffer.DoNotGet[i] = text;
        count = i;
    }
    common::SetExclusionCount(buffer, count);
    const std::optional<bool> ok = AllOk();
    if (!ok) return Interrupted();
    if (*ok) {
        if (const platform::RuntimeFailure failure = common::AppendSite(buffer))
            return Ended(failure);
    }
    return std::nullopt;
}

}  // namespace curator

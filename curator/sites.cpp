#include "curator/sites.h"

#include <algorithm>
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

std::string Prompted(const std::string& prompt) {
    con::Write(prompt);
    return common::ReadLine(common::kMaxText);
}

std::string TextField(const std::string& prompt, size_t capacity) {
    return common::Cut(Prompted(prompt), capacity);
}

int32_t NumberField(const std::string& prompt) { return common::TextToInt(Prompted(prompt)); }

// Only "true", exactly, is true.
bool FlagField(const std::string& prompt) { return Prompted(prompt) == "true"; }

// The site's lines and the empty line that closes the list.
void ListSite(const SiteConfig& s, common::SiteLines lines) {
    common::ShowSite(s, lines);
    con::WriteLn();
}

// Asks for field `m` (1 to 9) of the buffer.
void AskField(SiteConfig& s, int m) {
    switch (m) {
        case 1:
            s.nickname = TextField("Nickname : ", common::kNicknameCapacity);
            break;
        case 2:
            s.server = TextField("server   : ", common::kServerCapacity);
            break;
        case 3:
            s.RemPath = TextField("RemPath  : ", common::kPathCapacity);
            break;
        case 4:
            s.LocalPath = TextField("LocalPath: ", common::kPathCapacity);
            break;
        case 5:
            s.RecDepth = NumberField("RecDepth : ");
            break;
        case 6:
            s.MaxNrLinks = NumberField("MaxNrLinks : ");
            break;
        case 7:
            s.MaxNrPics = NumberField("MaxNrPics : ");
            break;
        case 8:
            s.UseDBaseHTML = FlagField("UseDBaseHTML : ");
            break;
        case 9:
            s.UseDBasePics = FlagField("UseDBasePics : ");
            break;
        default:
            break;
    }
}

std::string ExclusionPrompt(int i) { return "DoNotGet[" + to_string(i) + "]   : "; }

void AddExclusion(SiteConfig& s, int k) {
    if (k >= common::kMaxExclusions) {
        con::WriteLn("The DoNotGet list is full (" + to_string(common::kMaxExclusions) +
                     " entries); nothing was added.");
        common::WaitKey();
        return;
    }
    s.DoNotGet[k + 1] = TextField(ExclusionPrompt(k + 1), common::kPathCapacity);
    common::SetExclusionCount(s, k + 1);
}

void RemoveExclusion(SiteConfig& s, int k) {
    int32_t j = common::TextToInt(Prompted("Which one? "));
    if (j >= 1 && j <= k) {
        s.DoNotGet[j] = s.DoNotGet[k];
        common::SetExclusionCount(s, k - 1);
        return;
    }
    con::WriteLn("not a valid value. Please gimme a number between 1 and " + to_string(k) + " .");
    common::WaitKey();
}

// Runs one choice of the change dialog; false on "q".
bool ChangeChoice(SiteConfig& s, int n) {
    con::ClrScr();
    int k = common::ExclusionCount(s);
    con::WriteLn("changing no. " + to_string(n) +
                 "; change what (a=new DoNotGet, d=delete a DoNotGet, q=quit)?");
    con::WriteLn();
    ListSite(s, common::SiteLines::Numbered);
    std::string choice = common::ReadLine(common::kMaxText);
    int32_t m = common::TextToInt(choice);
    if (m >= 1 && m <= 9) AskField(s, m);
    if (m >= 10 && m <= k + 9)
        s.DoNotGet[m - 9] = TextField(ExclusionPrompt(m - 9), common::kPathCapacity);
    if (choice == "a") AddExclusion(s, k);
    if (choice == "d") RemoveExclusion(s, k);
    return choice != "q";
}

void ReportDeletion(common::SiteDeletion result) {
    if (result == common::SiteDeletion::Deleted) {
        con::WriteLn("deleted.");
        return;
    }
    con::WriteLn("entry does not exist.");
    common::WaitKey();
}

bool AllOk() {
    con::WriteLn();
    con::WriteLn("all ok (y/n)?");
    return UpperKey(common::WaitKey()) == 'Y';
}

}  // namespace

void BrowseSites(SiteConfig& buffer) {
    int n = 0;
    int c = common::SiteCount();
    while (n >= 0 && n <= c - 1) {
        // Another session may have shortened the file since it was counted.
        if (!common::ReadSiteIfThere(n, buffer)) {
            c = common::SiteCount();
            n = std::min(n, c - 1);
            continue;
        }
        con::ClrScr();
        con::WriteLn("No: " + to_string(n) +
                     " -> +/-, h=(c)hange this site, d=(d)elete this site, q=(q)uit");
        con::WriteLn();
        ListSite(buffer, common::SiteLines::Plain);
        char key = common::WaitKey();
        if (key == 'q') return;
        switch (UpperKey(key)) {
            case '+':
                ++n;
                break;
            case '-':
                --n;
                break;
            case 'C':
                ChangeSite(buffer, n);
                break;
            case 'D':
                common::WriteLnColor(con::LightRed, "delete this site, sure (y/n)?");
                if (UpperKey(common::WaitKey()) == 'Y')
                    ReportDeletion(common::DeleteSite(n, buffer));
                c = common::SiteCount();
                break;
            default:
                break;
        }
        if (n > c - 1) n = c - 1;
        if (n < 0) n = 0;
    }
}

void ChangeSite(SiteConfig& buffer, int n) {
    con::ClrScr();
    if (n < 0 || n >= common::SiteCount()) {
        con::WriteLn("entry does not exist.");
        common::WaitKey();
        return;
    }
    common::ReadSite(n, buffer);
    while (ChangeChoice(buffer, n)) {
    }
    if (AllOk()) common::WriteSite(n, buffer);
}

void AddSite(SiteConfig& buffer) {
    for (int m = 1; m <= 9; ++m) AskField(buffer, m);
    int count = 0;
    for (int i = 1; i <= common::kMaxExclusions; ++i) {
        std::string entry = TextField("DoNotGet[" + to_string(i) + "]  : ", common::kPathCapacity);
        if (entry.empty()) break;
        buffer.DoNotGet[i] = entry;
        count = i;
    }
    common::SetExclusionCount(buffer, count);
    if (AllOk()) common::AppendSite(buffer);
}

}  // namespace curator

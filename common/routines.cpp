/*
 * Gives programs their console dialogue and their file operations with failure messages. Key input
 * has two roots: WaitKey stays until a key comes, while AskKey also gives up when an end is asked
 * for. ReadLine and MissingFilePrompt build on AskKey, and MakeDirs on MissingFilePrompt, so an
 * end travels upwards as a result. An empty result means "end" from AskKey and ReadLine, but "go
 * on" from MissingFilePrompt and MakeDirs.
 */
#include "common/routines.h"

#include <string>

#include "common/text.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/launch.h"
#include "platform/lifecycle.h"

namespace common {

namespace {

constexpr int kBlue = 1;

// The call name is only text for the message: "DosMove" with code 5 gives "DosMove error: return
// code = 5".
void ReportFailure(std::string_view call, int code) {
    con::WriteLn(std::string(call) + " error: return code = " + std::to_string(code));
}

// Takes back the last echoed character of a typed line.
void EraseLastEcho() {
    int x = con::WhereX();
    if (x <= 1) return;
    // Writing the blank moves the cursor on again, hence the second step back: from column 6,
    // column 5 is blanked and the cursor ends there.
    con::GotoXY(x - 1, con::WhereY());
    con::Write(" ");
    con::GotoXY(x - 1, con::WhereY());
}

}  // namespace

// Sleeps before it looks, so even a key that is already waiting costs about 10 ms. It does not
// look at EndAsked.
char WaitKey() {
    for (;;) {
        platform::SleepMs(10);
        if (kbd::KeyPressed()) return kbd::ReadKey();
    }
}

std::optional<char> AskKey() {
    for (;;) {
        if (platform::EndAsked() != 0) return std::nullopt;
        platform::SleepMs(10);
        if (!kbd::KeyPressed()) continue;
        const char key = kbd::ReadKey();
        // An end that came in after the check at the top of the loop wins, and the key just read
        // is dropped.
        if (platform::EndAsked() != 0) return std::nullopt;
        return key;
    }
}

// On a terminal each key is echoed as it comes and Backspace takes it back
// on the screen; a transcript (output not a terminal) gets the finished
// line once, without the keys that were taken back.
std::optional<std::string> ReadLine(size_t maxLength) {
    bool echo = con::IsTerminal();
    std::string line;
    for (;;) {
        const std::optional<char> typed = AskKey();
        if (!typed) return std::nullopt;
        const char key = *typed;
        if (key == kbd::kEnter) break;
        // Without the second read the scan code would come round as an ordinary key; a code of 59,
        // for instance, would land in the line as a semicolon.
        if (key == 0) {
            // An extended key's scan code: no place in a line.
            if (!AskKey()) return std::nullopt;
        } else if (key == kbd::kBackspace) {
            // Backspace on an empty line does nothing, so it cannot eat into a prompt standing in
            // front of the input.
            if (!line.empty()) {
                line.pop_back();
                if (echo) EraseLastEcho();
            }
        } else if (static_cast<unsigned char>(key) >= 32 && line.size() < maxLength) {
            // The unsigned cast lets bytes from 128 up through; as a signed char they would be
            // negative and fall out with the control characters. Once the line is full, further
            // characters are dropped without an echo.
            line.push_back(key);
            if (echo) con::Write(std::string_view(&key, 1));
        }
    }
    con::WriteLn(echo ? std::string() : line);
    return line;
}

// Every screen of the programs has a blue background, so the remembered
// foreground and blue give back the colours the caller had.
void WriteColor(int colour, std::string_view text) {
    int attr = con::TextAttr();
    con::TextColor(colour);
    con::Write(text);
    // The low four bits of the attribute are the foreground: 0x1E gives back colour 14.
    con::TextColor(attr & 0x0F);
    con::TextBackground(kBlue);
}

void WriteLnColor(int colour, std::string_view text) {
    int attr = con::TextAttr();
    con::TextColor(colour);
    con::WriteLn(text);
    con::TextColor(attr & 0x0F);
    con::TextBackground(kBlue);
}

bool FileExists(const std::string& name, const std::string& dir) {
    return platform::IsRegularFile(platform::ResolveName(dir, name));
}

std::optional<int> MissingFilePrompt(std::string_view name) {
    con::WriteLn();
    con::WriteLn("Datei:");
    con::WriteLn(name);
    con::WriteLn("wurde nicht gefunden. Wie solls weitergehen;");
    con::WriteLn("(Q)uit oder (W)eiter?");
    const std::optional<char> key = AskKey();
    // AskKey gives nothing only after EndAsked was not 0, and that number becomes the answer.
    // Since "Q" answers 0, callers must test whether there is a value, not whether it is zero.
    if (!key) return platform::EndAsked();
    if (*key != 'Q' && *key != 'q') return std::nullopt;
    con::WriteLn("Exit...");
    return 0;
}

platform::ExecResult RunProgramInWindow(const std::string& program,
                                        const std::vector<std::string>& args) {
    return platform::RunProgram(program, args, [](std::string_view line) { con::WriteLn(line); });
}

void ReportExecFailure(const platform::ExecResult& result) {
    if (result.error == 0) return;
    ReportFailure("DosExecPgm", result.error);
    WaitKey();
}

void ExecProgram(const std::string& program, const std::vector<std::string>& args) {
    ReportExecFailure(RunProgramInWindow(program, args));
}

// The error number goes to the console only; the caller learns just success or failure.
bool MoveFile(const std::string& from, const std::string& to) {
    int code = platform::MoveFile(from, to);
    if (code != 0) ReportFailure("DosMove", code);
    return code == 0;
}

bool DeleteFile(const std::string& path) {
    int code = platform::DeleteFile(path);
    if (code != 0) ReportFailure("DosDelete", code);
    return code == 0;
}

std::optional<int> MakeDirs(const std::string& base, const std::string& dirPath) {
    // This changes the directory of the whole process and does not change it back, so relative
    // names used after the call start from the new place.
    if (platform::ChangeDir(base) != 0) {
        if (const std::optional<int> end = MissingFilePrompt("error by changing dir.")) return end;
    }
    for (const std::string& level : PathPrefixes(dirPath)) {
        int code = platform::CreateDir(ToSlashes(level));
        if (code == 0 || code == platform::kAccessDenied) continue;  // made, or there already
        ReportFailure("DosCreateDir", code);
        // A path not found lets the loop try the next level; any other failure stops here, and the
        // levels already made stay.
        if (code != platform::kPathNotFound) return 1;
    }
    return std::nullopt;
}

void ShowSite(const SiteConfig& site, SiteLines lines) {
    // Labels and values are paired by position. A new field needs an entry at the same place in
    // both arrays, and the 9 in their sizes, in the loop and in the exclusion numbering has to
    // grow with it.
    static constexpr const char* kLabels[9] = {
        "nickname       : ", "server         : ", "RemPath        : ",
        "LocalPath      : ", "RecDepth       : ", "MaxNrLinks     : ",
        "MaxNrPics      : ", "UseDBaseHTML   : ", "UseDBasePics   : "};
    const bool numbered = lines == SiteLines::Numbered;
    auto number = [&](int i) { return numbered ? "(" + std::to_string(i) + ") " : std::string(); };
    const std::string values[9] = {site.nickname,
                                   site.server,
                                   site.RemPath,
                                   site.LocalPath,
                                   std::to_string(site.RecDepth),
                                   std::to_string(site.MaxNrLinks),
                                   std::to_string(site.MaxNrPics),
                                   BoolText(site.UseDBaseHTML),
                                   BoolText(site.UseDBasePics)};
    for (int i = 0; i < 9; ++i) con::WriteLn(number(i + 1) + kLabels[i] + values[i]);
    // The exclusion entries count from 1, so DoNotGet[0] is not listed; entry 1 gets the number 1
    // + 9 = 10.
    const int k = ExclusionCount(site);
    for (int i = 1; i <= k; ++i)
        con::WriteLn(number(i + 9) + "DoNotGet[" + std::to_string(i) + "]  : " + site.DoNotGet[i]);
}

}  // namespace common

// Console, keyboard and file routines shared by the programs, with their
// fixed messages. Failures are reported on the console and the routine
// returns; MissingFilePrompt and MakeDirs may answer that the program is to
// end, with its exit code, which the caller carries up to its main.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/siteconfig.h"
#include "platform/launch.h"

namespace common {

// Waits for a key, polling every 10 ms. An extended key gives 0 and leaves
// its scan code as the next key.
char WaitKey();

// WaitKey for a program that takes its ends as results (platform's
// lifecycle.h): nothing when a signal or the end of keyboard input came
// before the key, so the caller returns towards its main.
std::optional<char> AskKey();

// Reads a typed line: echoed, Backspace edits, Enter ends it. Nothing when
// a signal or the end of keyboard input came first (AskKey).
std::optional<std::string> ReadLine(size_t maxLength = 255);

// Writes `text` (and a line end) in foreground `colour`, then sets the
// previous foreground and the blue background again.
void WriteColor(int colour, std::string_view text);
void WriteLnColor(int colour, std::string_view text);

// True when `dir` holds a file called `name` (letter case ignored).
bool FileExists(const std::string& name, const std::string& dir);

// "Datei:" / name / "wurde nicht gefunden. Wie solls weitergehen;" /
// "(Q)uit oder (W)eiter?"; "Q" or "q" writes "Exit..." and answers the end
// with 0, the end of keyboard input or a signal answers theirs (AskKey);
// any other key answers nothing: the caller goes on.
std::optional<int> MissingFilePrompt(std::string_view name);

// Runs `program` with `args` and waits for it; its output goes into the
// console's current window. A child that cannot be started is reported
// ("DosExecPgm error: return code = N") and a key is awaited.
void ExecProgram(const std::string& program, const std::vector<std::string>& args);

// ExecProgram in two halves, for a caller that runs the child under a lock
// and must not wait for a key while holding it: RunProgramInWindow runs
// the child (its output into the current window) and hands back its
// result; ReportExecFailure then reports a child that could not be
// started ("DosExecPgm error: return code = N") and waits for a key.
platform::ExecResult RunProgramInWindow(const std::string& program,
                                        const std::vector<std::string>& args);
void ReportExecFailure(const platform::ExecResult& result);

// Moves a file, never replacing a target; reports "DosMove error: ...".
// Returns true on success.
bool MoveFile(const std::string& from, const std::string& to);
// Deletes a file; reports "DosDelete error: ...". Returns true on success.
bool DeleteFile(const std::string& path);

// Makes `base` the current directory and creates every level of `dirPath`
// below it. Existing levels are silent, a missing path (3) is reported and
// skipped, any other failure is reported and answers the end with 1; a base
// that cannot be entered asks first (MissingFilePrompt), whose end it
// answers too.
std::optional<int> MakeDirs(const std::string& base, const std::string& dirPath);

// Lists a site, one line per field ("nickname       : ..." to
// "UseDBasePics   : ...") and one per exclusion entry ("DoNotGet[1]  : ...").
// Numbered, as the change dialog lists it, the fields carry "(1) " to
// "(9) " in front and the exclusion entries go on from "(10) ".
enum class SiteLines { Plain, Numbered };
void ShowSite(const SiteConfig& site, SiteLines lines);

}  // namespace common

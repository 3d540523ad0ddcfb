// Runs a program under a pseudo-terminal and reads its screen through a
// real terminal emulator (libvterm).
//
// Colours are reported as PC text-mode colour numbers (0 black, 1 blue,
// 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 light grey, 8..15 their
// bright forms, 9 light blue, 12 light red, 14 yellow, 15 white), converted
// back from the ANSI colour the program drew with. Positions are 1-based
// (column, row), as the programs count them.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

struct CellInfo {
    std::string ch;  // UTF-8 text of the cell, " " for an empty cell
    int fg = 7;
    int bg = 0;
};

struct PtyOptions {
    int cols = 80;
    int rows = 25;
    std::string cwd;               // empty: the current directory
    bool keysThroughPipe = false;  // standard input is a pipe, not the terminal
    std::vector<std::string> env;  // extra "NAME=value" entries
};

class PtySession {
  public:
    PtySession(const std::string& program, const std::vector<std::string>& args,
               const PtyOptions& options = {});
    ~PtySession();  // kills the program if it still runs
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    void SendKeys(std::string_view bytes);
    void CloseKeys();  // end of input (pipe mode only)
    void Signal(int sig);
    // Gives the terminal a new size, as a user dragging its window does:
    // the emulator takes it and the program gets SIGWINCH. Output pending
    // until then is read first, at the old size.
    void Resize(int cols, int rows);

    // Reads the program's output into the emulator until `text` is on the
    // screen (anywhere / at a position), or the time limit passes.
    bool WaitForText(std::string_view text, int timeoutMs = 5000);
    bool WaitForTextAt(int col, int row, std::string_view text, int timeoutMs = 5000);
    // Reads whatever output is pending for `ms` milliseconds.
    void Settle(int ms = 100);

    std::string RowText(int row);  // the whole row, trailing blanks kept
    std::string TextAt(int col, int row, int len);
    CellInfo Cell(int col, int row);
    // Where the terminal's cursor stands: {column, row}.
    std::pair<int, int> Cursor();
    std::string Dump();  // the whole screen, one line per row

    // Waits for the program's end: its exit code, 128 + signal when killed,
    // -1 on time out. The remaining output is read into the emulator first.
    int WaitExit(int timeoutMs = 10000);
    bool Running();
    pid_t Pid() const { return pid_; }

    // After the program ended: true when the terminal is back in cooked
    // mode with echo, and the last output showed the cursor and reset the
    // colours.
    bool TerminalRestored();

    // Every byte the program wrote, for checks on escape sequences.
    const std::string& RawOutput() const { return raw_; }

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    pid_t pid_ = -1;
    std::string raw_;
};

// Where the built programs are: TEST_BIN_DIR "/trawler" and so on.
std::string ProgramPath(const std::string& name);

}  // namespace testsupport

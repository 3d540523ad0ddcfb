// The keyboard.
//
// From a terminal, keys are read raw: unechoed, unbuffered, one at a time.
// Extended keys arrive as escape sequences and are delivered as character 0
// followed by their PC scan code (F1..F10: 59..68; Up 72, Down 80, Left 75,
// Right 77, Home 71, End 79, PgUp 73, PgDn 81, Ins 82, Del 83). Enter is 13,
// Backspace 8. From a pipe or file, keys are read byte by byte; a line feed
// is Enter.
//
// At the end of input a read never hangs or spins: "no more keyboard input"
// goes to standard error and the orderly end runs with exit code 1 (in a
// program that takes its ends as results, lifecycle.h, the read gives 0
// and EndAsked() tells 1).
#pragma once

namespace kbd {

constexpr char kEnter = 13;
constexpr char kBackspace = 8;
constexpr char kEscape = 27;
// Scan codes of extended keys (delivered after a character 0).
constexpr char kF1 = 59, kF10 = 68, kUp = 72, kDown = 80, kLeft = 75, kRight = 77;
constexpr char kHome = 71, kEnd = 79, kPgUp = 73, kPgDn = 81, kIns = 82, kDel = 83;

// Puts a terminal into raw mode (restored by platform::Exit). Safe to call
// when standard input is not a terminal.
void Init();

// True when a key is waiting. Never blocks. Also runs a pending signal's
// orderly end. It is true at the end of input too, so that a loop waiting
// for a key goes on to ReadKey, which then ends the program; a check for an
// optional key (a "q" that halts a crawl) asks InputEnded() first.
bool KeyPressed();

// True when input has ended and every key before the end was read.
bool InputEnded();

// Reads one key, waiting for it. An extended key gives 0 now and its scan
// code on the next call.
char ReadKey();

// Restores the terminal mode (Init registers it with platform::Exit).
void Restore();

}  // namespace kbd

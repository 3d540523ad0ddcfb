// How a program ends: the one way out, the orderly end, and what has to be
// put back on the terminal before the process goes.
//
// The modules that change the terminal (the screen model drawing on it, the
// keyboard's raw mode) register a restore hook when they are first set up,
// so that this module depends on none of them and a program that draws no
// screen links none of them.
#pragma once

#include <functional>

namespace platform {

// The program's orderly end. The platform calls it, on the main thread,
// when keyboard input has ended (exit code 1) or when SIGINT, SIGTERM or
// SIGHUP arrived (exit code 128 + signal). It must not return. Without a
// handler the platform restores the terminal and exits with that code.
using OrderlyEnd = std::function<void(int exitCode)>;
void SetOrderlyEnd(OrderlyEnd handler);
void ClearOrderlyEnd();
bool HasOrderlyEnd();

// Runs the orderly end (or the default one) with `exitCode`.
[[noreturn]] void EndOrderly(int exitCode);

// For a program that takes its ends as results instead of an orderly end
// run from inside a wait: from this call on, a signal and the end of
// keyboard input are only noted (a key read at the end of input gives 0),
// and the program asks EndAsked() at its own safe points and returns up to
// its main.
void TakeEndsAsResults();
bool EndsAreResults();
// The exit code of the first end noted: 128 + signal, or 1 for the end of
// keyboard input; 0 while none is. Main thread only.
int EndAsked();
// Called by the keyboard when a read meets the end of input.
void NoteInputEnded();

// What a restore hook puts back. Hooks run in this order whatever the order
// of registration: the screen's last drawing and its escape sequences go out
// while the terminal is still in the mode they were drawn for.
enum class RestoreStage { Screen, Keyboard };

// Registers `hook` for `stage`; registering again replaces it. Safe from any
// thread; hooks must themselves be safe to run from any thread and more
// than once.
void SetRestoreHook(RestoreStage stage, void (*hook)());

// Runs the registered hooks: the terminal's mode, cursor and colours as
// they were found.
void RestoreTerminal();

// Restores the terminal and exits with `code`. Every way out of a program
// goes through here. Open C streams (FILE*) and the standard streams are
// flushed; static objects are not destroyed, since another thread may
// still use them.
[[noreturn]] void Exit(int code);

}  // namespace platform

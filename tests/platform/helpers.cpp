// Small programs inside the test program. The tests start this program
// again with PLATFORM_TEST_HELPER naming one of them, under a pseudo-
// terminal or with pipes, to see the platform layer as a real program
// uses it: drawing on a terminal, raw keys, plain lines, signals.
#include "tests/platform/helpers.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/keyboard.h"
#include "platform/launch.h"
#include "platform/signals.h"

namespace {

void ShowOrderlyEnd() {
    platform::SetOrderlyEnd([](int code) {
        con::WriteLn("orderly end " + std::to_string(code));
        platform::Exit(code);
    });
}

// A framed, coloured screen; then every key read is shown as its codes,
// until "x".
void Draw() {
    platform::InstallSignalHandling();
    con::Init();
    kbd::Init();
    con::TextBackground(con::Blue);
    con::TextColor(con::White);
    con::ClrScr();
    int attrFrame = con::Blue * 16 + con::LightBlue;
    con::PutText(1, 1, attrFrame,
                 std::string(1, con::kTopLeft) + std::string(78, con::kHLine) + con::kTopRight);
    con::PutText(1, 2, attrFrame, std::string(1, con::kVLine));
    con::PutText(80, 2, attrFrame, std::string(1, con::kVLine));
    con::PutText(
        1, 3, attrFrame,
        std::string(1, con::kBottomLeft) + std::string(77, con::kHLine) + con::kBottomRight);
    con::SetWindow({2, 2, 79, 2});
    con::TextColor(con::Yellow);
    con::Write("Hello");
    con::TextColor(con::LightRed);
    con::Write(" red");
    con::SetWindow({1, 5, 80, 10});
    con::TextColor(con::White);
    con::WriteLn("size " + std::to_string(con::Width()) + "x" + std::to_string(con::Height()));
    con::Write("keys:");
    // Rows are drawn top to bottom: once this shows, the whole screen does.
    con::PutText(76, 25, con::Blue * 16 + con::White, "draw");
    for (;;) {
        char key = kbd::ReadKey();
        if (key == 'x') break;
        con::Write(" " + std::to_string(static_cast<unsigned char>(key)));
    }
    con::WriteLn();
    con::WriteLn("bye");
    platform::Exit(0);
}

// Many lines through a small window, then waits for a key.
void Scroll() {
    con::Init();
    kbd::Init();
    con::SetWindow({2, 12, 79, 19});
    con::TextColor(con::Green);
    for (int i = 1; i <= 500; ++i) con::WriteLn("line " + std::to_string(i));
    con::PutText(1, 25, con::LightGreen, "done");
    kbd::ReadKey();
    platform::Exit(0);
}

// Two lines in the usual colours, then the end.
void TwoLines() {
    con::Init();
    kbd::Init();
    con::WriteLn("one");
    con::WriteLn("two");
    platform::Exit(0);
}

// Writes through the console with standard output not a terminal.
void Plain() {
    con::Init();
    con::Write("abc");
    con::Write("def  ");
    con::WriteLn();
    con::WriteLn();
    con::WriteLn(std::string("x\x01y\t\x82\xC4", 6));
    con::GotoXY(5, 5);
    con::Write("field");
    con::GotoXY(5, 6);
    con::Write("   ");
    con::SetWindow({2, 12, 79, 19});
    con::Write("before ");
    con::PutText(74, 11, 0x1A, "SAVE ");
    con::Write("after");
    con::ClrScr();
    con::Write("last without line end");
    platform::Exit(0);
}

// Frame drawing between text lines, with standard output not a terminal.
void PlainFrame() {
    con::Init();
    const std::string rule(80, con::kHLine);
    con::WriteDecoration(rule);
    con::WriteDecoration(std::string(1, con::kTopLeft) + con::kTopRight);
    con::WriteLn();
    con::WriteDecoration(std::string(1, con::kVLine));
    con::Write(" inside");
    con::WriteDecoration(std::string(1, con::kVLine));
    con::WriteLn();
    con::WriteDecoration(rule);
    con::WriteLn("after a rule");
    con::WriteLn();
    con::Write("Do you like that (y/n)?");
    con::Flush();
    con::WriteLn(" y");
    platform::Exit(0);
}

// A rule along the top row as wide as the screen and the size below it;
// a change of size draws the rule again and says so. Keys are shown until
// "x".
void ResizeRule(const con::Before&) {
    con::PutText(1, 1, con::LightBlue, std::string(con::Width(), con::kHLine));
}

void Resizing() {
    platform::InstallSignalHandling();
    con::Init();
    kbd::Init();
    con::SetResizeHandler([](const con::Before& before) {
        ResizeRule(before);
        con::WriteLn("resized from " + std::to_string(before.width) + "x" +
                     std::to_string(before.height) + " to " + std::to_string(con::Width()) + "x" +
                     std::to_string(con::Height()));
    });
    ResizeRule({});
    con::SetWindow({1, 3, con::Width(), con::Height()});
    con::WriteLn("size " + std::to_string(con::Width()) + "x" + std::to_string(con::Height()));
    for (;;) {
        char key = kbd::ReadKey();
        if (key == 'x') break;
        con::WriteLn("key " + std::to_string(static_cast<unsigned char>(key)));
    }
    con::WriteLn("bye");
    platform::Exit(0);
}

// Shows every key read from standard input until the input ends.
void Keys() {
    con::Init();
    kbd::Init();
    ShowOrderlyEnd();
    for (;;) con::WriteLn(std::to_string(static_cast<unsigned char>(kbd::ReadKey())));
}

// Polls as a crawl does: keys while there are any, then the end of input
// seen without ending; a wait for a key after it ends the program.
void Poll() {
    con::Init();
    kbd::Init();
    ShowOrderlyEnd();
    for (;;) {
        if (!kbd::KeyPressed()) {
            platform::SleepMs(10);
            continue;
        }
        if (kbd::InputEnded()) break;
        con::WriteLn(std::to_string(static_cast<unsigned char>(kbd::ReadKey())));
    }
    con::WriteLn("input ended");
    kbd::ReadKey();
}

// Waits for a key; a signal ends it, with or without an orderly end.
void WaitForSignal(bool orderly) {
    platform::InstallSignalHandling();
    con::Init();
    kbd::Init();
    if (orderly) ShowOrderlyEnd();
    con::TextColor(con::Yellow);
    con::WriteLn("ready");
    kbd::ReadKey();
    con::WriteLn("a key came");
    platform::Exit(0);
}

// Runs a child that never ends by itself; a signal stops it and then
// runs the orderly end.
void SignalDuringChild() {
    platform::InstallSignalHandling();
    con::Init();
    ShowOrderlyEnd();
    con::WriteLn("ready");
    platform::RunProgram("/bin/sleep", {"infinity"},
                         [](std::string_view line) { con::WriteLn(line); });
    con::WriteLn("the child ended by itself");
    platform::Exit(0);
}

int RunHelperIfAsked() {
    const char* name = std::getenv(kHelperVariable);
    if (name == nullptr) return 0;
    std::map<std::string, void (*)()> helpers = {
        {"draw", Draw},
        {"scroll", Scroll},
        {"plain", Plain},
        {"plain-frame", PlainFrame},
        {"resize", Resizing},
        {"two-lines", TwoLines},
        {"keys", Keys},
        {"poll", Poll},
        {"signal-orderly", [] { WaitForSignal(true); }},
        {"signal-default", [] { WaitForSignal(false); }},
        {"signal-child", SignalDuringChild},
    };
    auto helper = helpers.find(name);
    if (helper == helpers.end()) _exit(120);
    helper->second();
    _exit(121);  // every helper ends through platform::Exit
}

const int kRunHelper = RunHelperIfAsked();

}  // namespace

std::string TestProgramPath() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n < 0) return "";
    return std::string(path, n);
}

// The common routines through the real platform calls, each case in a
// child process whose console writes plain lines.
#include "common/routines.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/lifecycle.h"
#include "tests/common/child.h"
#include "tests/support/fixtures.h"
#include "tests/support/pty.h"

namespace {

using commontest::RunInChild;
using testsupport::Exists;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// A path that cannot be looked up is simply not a directory. The test order matters: `st` is
// filled only when stat succeeds.
bool IsDir(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Used inside the child bodies, which report by text. An expectation failing in the child would
// not be counted by the parent, so the checks are made on the captured output.
void Say(const std::string& text) { con::WriteLn(text); }

// What MakeDirs shows when it cannot enter its base: the missing file dialog, with an error text
// in the place of the file name.
const std::string kPromptLines =
    "\nDatei:\nerror by changing dir.\nwurde nicht gefunden. Wie solls weitergehen;\n"
    "(Q)uit oder (W)eiter?\n";

TEST(MoveAndDelete, MessagesAndCodes) {
    TempDir dir;
    WriteFile(dir / "a.html", "A");
    WriteFile(dir / "b.html", "B");
    WriteFile(dir / "c.gif", "C");
    mkdir((dir / "sub").c_str(), 0755);
    auto r = RunInChild(dir.Path(), "", [] {
        // The order counts: b.html must still exist here for the move to be refused with 5, and is
        // deleted only at the end. A missing source gives 2.
        Say(common::MoveFile("a.html", "b.html") ? "moved" : "kept");
        Say(common::MoveFile("missing.html", "x.html") ? "moved" : "kept");
        Say(common::MoveFile("c.gif", "sub/c.gif") ? "moved" : "kept");
        Say(common::DeleteFile("gone.html") ? "deleted" : "still");
        Say(common::DeleteFile("b.html") ? "deleted" : "still");
    });
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out,
              "DosMove error: return code = 5\nkept\n"
              "DosMove error: return code = 2\nkept\n"
              "moved\n"
              "DosDelete error: return code = 2\nstill\n"
              "deleted\n");
    EXPECT_EQ(ReadFile(dir / "a.html"), "A");
    EXPECT_FALSE(Exists(dir / "b.html"));
    EXPECT_FALSE(Exists(dir / "c.gif"));
    EXPECT_EQ(ReadFile(dir / "sub/c.gif"), "C");
}

// The test above deletes its target afterwards, so only this one shows that a refused move leaves
// the contents of both files alone.
TEST(MoveAndDelete, TargetIsNeverReplaced) {
    TempDir dir;
    WriteFile(dir / "new.html", "new");
    WriteFile(dir / "old.html", "old");
    auto r = RunInChild(dir.Path(), "", [] { common::MoveFile("new.html", "old.html"); });
    EXPECT_EQ(r.out, "DosMove error: return code = 5\n");
    EXPECT_EQ(ReadFile(dir / "new.html"), "new");
    EXPECT_EQ(ReadFile(dir / "old.html"), "old");
}

TEST(MakeDirs, CreatesEveryLevelBelowTheBase) {
    struct Case {
        std::string path;
        std::vector<std::string> made;
    };
    // The same 13 levels in both spellings: backslashes for the call, slashes for the check.
    std::string deep, deepLocal;
    for (int i = 1; i <= 13; ++i) {
        deep += "\\l" + std::to_string(i);
        deepLocal += "/l" + std::to_string(i);
    }
    // A leading separator does not make the path absolute, a trailing one adds no level, and both
    // kinds may be mixed. Where only the deepest level is listed, its existence proves those above
    // it.
    const std::vector<Case> cases = {
        {"\\a\\b\\c", {"a", "a/b", "a/b/c"}},
        {"/x/y/", {"x", "x/y"}},
        {"p\\q/r", {"p/q/r"}},
        {deep, {deepLocal.substr(1)}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // The base has to exist beforehand: MakeDirs enters it and creates only what lies below. A
        // missing base would bring up the dialog.
        mkdir((dir / "base").c_str(), 0755);
        std::string base = dir / "base";
        auto r = RunInChild(dir.Path(), "", [&] {
            if (common::MakeDirs(base, c.path)) Say("ended");
            Say(platform::CurrentDir());
        });
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, base + "\n") << c.path;  // nothing shown, base is current
        for (const auto& m : c.made) EXPECT_TRUE(IsDir(base + "/" + m)) << m;
    }
}

TEST(MakeDirs, ExistingLevelsAndEmptyPathAreSilent) {
    TempDir dir;
    mkdir((dir / "a").c_str(), 0755);
    mkdir((dir / "a/b").c_str(), 0755);
    auto r = RunInChild(dir.Path(), "", [&] {
        if (common::MakeDirs(dir.Path(), "\\a\\b")) Say("ended");
        // With an empty path the call still makes its base the current directory, which is why the
        // line printed below is the folder "a".
        if (common::MakeDirs(dir / "a", "")) Say("ended");
        Say(platform::CurrentDir());
    });
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, dir / "a" + "\n");
}

// A regular file where a directory should be: the levels below it are
// "path not found", reported one by one, and the run goes on.
TEST(MakeDirs, MissingPathIsReportedAndSkipped) {
    TempDir dir;
    WriteFile(dir / "f", "file");
    auto r = RunInChild(dir.Path(), "", [&] {
        // Three levels give only two messages: "f" already exists and is passed over in silence,
        // while "x" and "y" each fail with 3. No end is handed back.
        if (common::MakeDirs(dir.Path(), "\\f\\x\\y")) Say("ended");
        Say("went on");
    });
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out,
              "DosCreateDir error: return code = 3\n"
              "DosCreateDir error: return code = 3\n"
              "went on\n");
    EXPECT_EQ(ReadFile(dir / "f"), "file");
}

// The caller that is handed an end returns with it to its main.
void SayEndOrGoOn(std::optional<int> end) { Say(end ? "end " + std::to_string(*end) : "went on"); }

TEST(MakeDirs, OtherFailureAnswersTheEndWithOne) {
    TempDir dir;
    std::string tooLong(300, 'n');  // longer than a directory entry may be
    auto r = RunInChild(dir.Path(), "", [&] {
        // "ok" is made first. The next level fails with 36, the Linux number for a name that is
        // too long, and the call returns at once: "below" is not tried, so there is a single
        // message.
        SayEndOrGoOn(common::MakeDirs(dir.Path(), "ok\\" + tooLong + "\\below"));
    });
    // The end is only printed by the body, so the child itself still exits with 0.
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "DosCreateDir error: return code = 36\nend 1\n");
    EXPECT_TRUE(IsDir(dir / "ok"));
}

TEST(MakeDirs, BaseThatCannotBeEnteredAsksFirst) {
    TempDir dir;
    // Any key but Q goes on, relative to the directory that is current.
    auto r = RunInChild(dir.Path(), "w",
                        [&] { SayEndOrGoOn(common::MakeDirs(dir / "missing", "\\made")); });
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, kPromptLines + "went on\n");
    EXPECT_TRUE(IsDir(dir / "made"));
    EXPECT_FALSE(Exists(dir / "missing"));

    // Q in either case hands back an end with 0, and it does so before any directory is made.
    for (std::string key : {"q", "Q"}) {
        TempDir other;
        auto q = RunInChild(other.Path(), key,
                            [&] { SayEndOrGoOn(common::MakeDirs(other / "missing", "\\made")); });
        EXPECT_EQ(q.exitCode, 0);
        EXPECT_EQ(q.out, kPromptLines + "Exit...\nend 0\n");
        EXPECT_FALSE(Exists(other / "made"));
    }
}

// The end of keyboard input, in a program that takes its ends as results,
// is an end with 1 like any other dialog's.
TEST(MissingFilePrompt, QuitsOnlyOnQ) {
    const std::string lines =
        "\nDatei:\nTrawler.site.dat\nwurde nicht gefunden. Wie solls weitergehen;\n"
        "(Q)uit oder (W)eiter?\n";
    struct Case {
        std::string key, tail;
    };
    // Every key other than Q goes on, the Enter key included. An empty key file stands for the end
    // of input, which gives 1, while a chosen Q gives 0.
    for (const Case& c : {Case{"q", "Exit...\nend 0\n"}, Case{"Q", "Exit...\nend 0\n"},
                          Case{"W", "went on\n"}, Case{"w", "went on\n"}, Case{"x", "went on\n"},
                          Case{"\n", "went on\n"}, Case{"", "end 1\n"}}) {
        TempDir dir;
        auto r = RunInChild(dir.Path(), c.key, [] {
            // Without this call the end of input would end the child on the spot, as
            // EndOfInputWhileWaitingEndsTheProgram shows, and the "end 1" line could not be
            // printed.
            platform::TakeEndsAsResults();
            SayEndOrGoOn(common::MissingFilePrompt("Trawler.site.dat"));
        });
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, lines + c.tail) << c.key;
        EXPECT_EQ(r.err, c.key.empty() ? "no more keyboard input\n" : "") << c.key;
    }
}

TEST(ExecProgram, ChildOutputGoesIntoTheConsole) {
    TempDir dir;
    auto r = RunInChild(dir.Path(), "", [] {
        // The arguments reach the program one by one, so the two blanks in "a b  c" survive. The
        // "sh" behind the script fills $0 and makes the text $1.
        common::ExecProgram("/bin/sh",
                            {"-c", "echo one; echo \"$1\" >&2; printf last", "sh", "a b  c"});
        Say("after");
    });
    EXPECT_EQ(r.exitCode, 0);
    // The line sent to standard error arrives in the same stream as the others, and "last", which
    // has no line end of its own, is closed before "after".
    EXPECT_EQ(r.out, "one\na b  c\nlast\nafter\n");
}

TEST(ExecProgram, ChildThatCannotStartIsReportedAndAKeyAwaited) {
    TempDir dir;
    WriteFile(dir / "notexec", "#!/bin/sh\n");
    // With no execute bit at all the start is refused even to root, so the result does not depend
    // on who runs the tests.
    chmod((dir / "notexec").c_str(), 0644);
    struct Case {
        std::string program;
        int code;
    };
    // 2 stands for a missing file, 3 for a missing directory on the way to it, and 5 for a file
    // that may not be executed.
    for (const Case& c :
         {Case{"./pullpage", 2}, Case{"no/such/dir/pullpage", 3}, Case{"./notexec", 5}}) {
        // Two keys are supplied: the failed start takes "x" before it returns, so the next key
        // must be "y".
        auto r = RunInChild(dir.Path(), "xy", [&] {
            common::ExecProgram(c.program, {"-o", "tmp.html", "http://127.0.0.1/"});
            Say(std::string("next key ") + common::WaitKey());
        });
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out,
                  "DosExecPgm error: return code = " + std::to_string(c.code) + "\nnext key y\n")
            << c.program;
    }
}

TEST(Keys, WaitKeyAndReadLineFromAPipe) {
    TempDir dir;
    // The literal is split because "c" is a hexadecimal digit and would be read as part of the
    // escape before it.
    std::string keys =
        "ab\x7f"
        "c\nlong line\r\nk";
    auto r = RunInChild(dir.Path(), keys, [] {
        // The delete byte takes back the "b", leaving "ac". The second call keeps four characters
        // and drops the rest of its line. Carriage return and line feed count as one line end
        // there, or WaitKey would get the line feed instead of "k".
        std::string first = common::ReadLine().value_or("none");
        std::string second = common::ReadLine(4).value_or("none");
        char key = common::WaitKey();
        Say("[" + first + "][" + second + "][" + key + "]");
    });
    EXPECT_EQ(r.exitCode, 0);
    // The first two lines are the echo of the input, written once edited, so the deleted "b" does
    // not appear.
    EXPECT_EQ(r.out, "ac\nlong\n[ac][long][k]\n");
}

// In a program that takes its ends as results, a line cut off by the end
// of keyboard input is no line: the caller returns with the end.
TEST(Keys, ReadLineGivesNothingAtTheEndOfInput) {
    TempDir dir;
    // Nothing typed, a line without its end, and an escape byte with nothing behind it must all
    // come to the same end; the characters already read are not handed out.
    for (std::string keys : {"", "part", "x\x1b"}) {
        auto r = RunInChild(dir.Path(), keys, [] {
            platform::TakeEndsAsResults();
            const std::optional<std::string> line = common::ReadLine();
            Say(line ? "[" + *line + "]" : "end " + std::to_string(platform::EndAsked()));
        });
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, "end 1\n") << keys;
        EXPECT_EQ(r.err, "no more keyboard input\n") << keys;
    }
}

TEST(Keys, EndOfInputWhileWaitingEndsTheProgram) {
    TempDir dir;
    auto r = RunInChild(dir.Path(), "", [] {
        // TakeEndsAsResults was not called, so the end of input ends the process from inside
        // WaitKey with exit code 1.
        common::WaitKey();
        Say("not reached");
    });
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "no more keyboard input\n");
}

TEST(FileExists, LooksInTheDirectoryWithoutRegardToCase) {
    TempDir dir;
    WriteFile(dir / "Trawler.Site.DAT", "");
    mkdir((dir / "folder").c_str(), 0755);
    EXPECT_TRUE(common::FileExists("trawler.site.dat", dir.Path()));
    EXPECT_TRUE(common::FileExists("Trawler.Site.DAT", dir.Path()));
    EXPECT_FALSE(common::FileExists("robot.ndx", dir.Path()));
    // A directory of that name does not count as a file, and a folder that cannot be searched, as
    // in the next check, gives false and no error.
    EXPECT_FALSE(common::FileExists("folder", dir.Path()));
    EXPECT_FALSE(common::FileExists("trawler.site.dat", dir / "nowhere"));
}

TEST(Colours, WriteColorRestoresTheCallersColours) {
    // This test runs in the test process itself, on an 80 by 25 screen whose cells can be read
    // back with At, column first.
    con::InitForTest(80, 25);
    con::TextBackground(con::Blue);
    con::TextColor(con::Yellow);
    common::WriteColor(con::LightRed, "ab");
    // The attribute is background * 16 + foreground: blue is 1 and yellow 14, hence 0x1E. The
    // coloured texts change only the foreground, so light red (12) gives 0x1C and light blue (9)
    // gives 0x19.
    EXPECT_EQ(con::TextAttr(), 0x1E);
    con::Write("c");
    common::WriteLnColor(con::LightBlue, "de");
    EXPECT_EQ(con::TextAttr(), 0x1E);
    con::Write("f");
    EXPECT_EQ(con::At(1, 1).ch, 'a');
    EXPECT_EQ(con::At(1, 1).attr, 0x1C);
    EXPECT_EQ(con::At(2, 1).attr, 0x1C);
    EXPECT_EQ(con::At(3, 1).attr, 0x1E);
    EXPECT_EQ(con::At(4, 1).attr, 0x19);
    EXPECT_EQ(con::At(5, 1).attr, 0x19);
    EXPECT_EQ(con::At(1, 2).ch, 'f');
    EXPECT_EQ(con::At(1, 2).attr, 0x1E);
}

// On a real terminal: an extended key is 0 followed by its scan code, and a
// typed line is echoed and edited on the screen. The terminal side runs in
// a copy of this test program under a pseudo-terminal, started with
// kHelperVariable set; it takes over before any test runs.
constexpr char kHelperVariable[] = "COMMON_TESTS_TERMINAL_HELPER";

void TerminalHelper() {
    con::Init();
    kbd::Init();
    // A known colour and an empty screen put "ready" at column 1 of row 1, where the parent looks
    // for it.
    con::SetTextAttr(0x1F);
    con::ClrScr();
    con::WriteLn("ready");
    std::string codes;
    // Four reads for two keys, since an extended key is delivered as two characters: 0 59 for F1
    // and 0 80 for Down.
    for (int i = 0; i < 4; ++i) {
        codes += std::to_string(static_cast<unsigned char>(common::WaitKey())) + " ";
    }
    con::WriteLn("keys " + codes);
    con::Write("line: ");
    std::string line = common::ReadLine().value_or("none");
    con::WriteLn("got [" + line + "]");
    // Holds the finished screen until the parent has checked it and sends one more key.
    common::WaitKey();
    platform::Exit(0);
}

class TerminalHelperEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        if (std::getenv(kHelperVariable) != nullptr) TerminalHelper();
    }
};

// Registered while static objects are set up, before the tests are started. GoogleTest takes
// ownership of the object, so it must not be deleted here; the pointer only gives the call a place
// to run.
const auto* const terminalHelper =
    ::testing::AddGlobalTestEnvironment(new TerminalHelperEnvironment);

TEST(Keys, ExtendedKeysAndLineEditingOnATerminal) {
    testsupport::PtyOptions options;
    options.env = {std::string(kHelperVariable) + "=1"};
    // The filter has to match at least one test, because GoogleTest skips the environments when
    // nothing is selected. The helper exits in SetUp, so the selected test does not run.
    testsupport::PtySession pty("/proc/self/exe", {"--gtest_filter=Text.Cut"}, options);
    // The helper prints this after setting up its keyboard, so no key is sent too early.
    ASSERT_TRUE(pty.WaitForTextAt(1, 1, "ready", 10000)) << pty.Dump();
    pty.SendKeys("\x1bOP");  // F1
    pty.SendKeys("\x1b[B");  // Down
    ASSERT_TRUE(pty.WaitForTextAt(1, 2, "keys 0 59 0 80 ", 10000)) << pty.Dump();
    ASSERT_TRUE(pty.WaitForTextAt(1, 3, "line: ", 10000));
    pty.SendKeys("ab");
    ASSERT_TRUE(pty.WaitForTextAt(1, 3, "line: ab", 10000)) << pty.Dump();
    // The blank expected behind "a" shows that the deleted character is wiped from the screen as
    // well as from the line.
    pty.SendKeys("\x7f");
    ASSERT_TRUE(pty.WaitForTextAt(1, 3, "line: a ", 10000)) << pty.Dump();
    pty.SendKeys("c\r");
    ASSERT_TRUE(pty.WaitForTextAt(1, 4, "got [ac]", 10000)) << pty.Dump();
    EXPECT_EQ(pty.TextAt(1, 3, 10), "line: ac  ");
    // Releases the helper from its last WaitKey, after which it exits with 0.
    pty.SendKeys("x");
    EXPECT_EQ(pty.WaitExit(), 0);
}

}  // namespace

// The test harness itself: the pseudo-terminal session with its emulator,
// the local HTTP server and the fixture helpers, checked against plain
// system programs and a raw socket.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/httpd.h"
#include "tests/support/pty.h"

using namespace testsupport;

namespace {

// Draws PC colour `pc` the way the programs do.
std::string ForegroundSgr(int pc) {
    // PC colours keep blue in bit 0 and red in bit 2, ANSI the other way round, so the table swaps
    // them. Bit 3 means bright and moves the base from 30 to 90: 14 gives ansi[6] = 3 and code 93,
    // 1 gives code 34.
    static const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return "\x1b[" + std::to_string((pc >= 8 ? 90 : 30) + ansi[pc & 7]) + "m";
}
std::string BackgroundSgr(int pc) {
    // Bit 3 is dropped here, so 9 gives the same background as 1, code 44.
    static const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return "\x1b[" + std::to_string(40 + ansi[pc & 7]) + "m";
}

}  // namespace

TEST(PtyHarness, ReadsTextPositionAndEveryColourBack) {
    std::string out = "\x1b[2J\x1b[H";
    // Row 2: each PC foreground colour on its own column; row 3: the eight
    // backgrounds; row 5: a frame drawn with box characters in yellow on blue.
    out += "\x1b[2;1H";
    for (int c = 0; c < 16; ++c) out += ForegroundSgr(c) + static_cast<char>('A' + c);
    // The reset matters: foreground 15 is still set after the loop above and would colour the
    // letters of row 3, which are expected in the default 7.
    out += "\x1b[0m\x1b[3;1H";
    for (int c = 0; c < 8; ++c) out += BackgroundSgr(c) + static_cast<char>('a' + c);
    out += "\x1b[0m\x1b[5;10H" + ForegroundSgr(14) + BackgroundSgr(1) + "\u250c\u2500\u2510";
    out += "\x1b[6;10H\u2502X\u2502\x1b[0m";
    // "%s", so that printf copies the bytes as they are.
    auto pty = std::make_unique<PtySession>("/usr/bin/printf", std::vector<std::string>{"%s", out});
    ASSERT_EQ(pty->WaitExit(), 0) << pty->Dump();

    // Cell takes the column first and the row second, both counted from 1, the reverse of the
    // row;column order in the cursor sequences above.
    for (int c = 0; c < 16; ++c) {
        CellInfo cell = pty->Cell(1 + c, 2);
        EXPECT_EQ(cell.ch, std::string(1, static_cast<char>('A' + c)));
        EXPECT_EQ(cell.fg, c) << "column " << 1 + c;
        EXPECT_EQ(cell.bg, 0) << "column " << 1 + c;
    }
    for (int c = 0; c < 8; ++c) {
        CellInfo cell = pty->Cell(1 + c, 3);
        EXPECT_EQ(cell.bg, c) << "column " << 1 + c;
        EXPECT_EQ(cell.fg, 7) << "default foreground, column " << 1 + c;
    }
    EXPECT_EQ(pty->TextAt(10, 5, 3), "\u250c\u2500\u2510");
    EXPECT_EQ(pty->TextAt(10, 6, 3), "\u2502X\u2502");
    EXPECT_TRUE(pty->WaitForTextAt(11, 6, "X", 0));
    EXPECT_FALSE(pty->WaitForTextAt(10, 6, "X", 0));
    CellInfo corner = pty->Cell(10, 5);
    EXPECT_EQ(corner.ch, "\u250c");
    EXPECT_EQ(corner.fg, 14);
    EXPECT_EQ(corner.bg, 1);
    CellInfo blank = pty->Cell(40, 20);
    EXPECT_EQ(blank.ch, " ");
    EXPECT_EQ(blank.fg, 7);
    EXPECT_EQ(blank.bg, 0);
    // RowText pads to the full width and counts bytes: 3 drawn cells and 77 blanks make 80
    // columns, but 7 + 77 = 84 bytes, since each bar takes three in UTF-8. Dump drops the blanks
    // at the end of a row, so a line break follows the right bar directly.
    EXPECT_EQ(pty->RowText(6).size(), std::string("\u2502X\u2502").size() + 77);
    EXPECT_NE(pty->Dump().find("         \u2502X\u2502\n"), std::string::npos);
}

TEST(PtyHarness, WindowSizeTerminalTypeEnvironmentAndFolder) {
    TempDir dir;
    PtyOptions options;
    options.cols = 100;
    options.rows = 30;
    options.cwd = dir.Path();
    options.env = {"PAGETEST_MARK=present"};
    PtySession pty("/bin/sh", {"-c", "stty size; echo \"$TERM $PAGETEST_MARK\"; pwd"}, options);
    // stty prints rows before columns, so 100 columns by 30 rows come out as 30 100.
    EXPECT_TRUE(pty.WaitForText("30 100")) << pty.Dump();
    EXPECT_TRUE(pty.WaitForText("xterm-256color present")) << pty.Dump();
    EXPECT_TRUE(pty.WaitForText(dir.Path())) << pty.Dump();
    EXPECT_EQ(pty.WaitExit(), 0);
}

TEST(PtyHarness, KeysReachTheProgramThroughTerminalOrPipe) {
    {
        PtySession pty("/bin/sh", {"-c", "test -t 0 && echo stdin-tty; read line; echo got:$line"});
        ASSERT_TRUE(pty.WaitForText("stdin-tty")) << pty.Dump();
        // The terminal in its normal mode turns the carriage return into a line feed, which ends
        // read. The pipe below has no such step, so its keys end in a line feed outright.
        pty.SendKeys("abc\r");
        // The terminal echoes abc by itself, so the check looks for the prefix that the shell adds
        // after reading.
        EXPECT_TRUE(pty.WaitForText("got:abc")) << pty.Dump();
        EXPECT_EQ(pty.WaitExit(), 0);
    }
    {
        PtyOptions options;
        options.keysThroughPipe = true;
        PtySession pty(
            "/bin/sh",
            {"-c", "test -t 0 || echo stdin-pipe; test -t 1 && echo stdout-tty; cat; echo end"},
            options);
        ASSERT_TRUE(pty.WaitForText("stdout-tty")) << pty.Dump();
        EXPECT_TRUE(pty.WaitForText("stdin-pipe")) << pty.Dump();
        pty.SendKeys("typed\n");
        EXPECT_TRUE(pty.WaitForText("typed")) << pty.Dump();
        // cat reads until end of file. Closing the pipe lets it finish and the shell go on to its
        // last echo; without this the next wait would fail.
        pty.CloseKeys();
        EXPECT_TRUE(pty.WaitForText("end")) << pty.Dump();
        EXPECT_EQ(pty.WaitExit(), 0);
    }
}

TEST(PtyHarness, ExitCodesSignalsAndTimeOuts) {
    {
        PtySession pty("/bin/sh", {"-c", "exit 3"});
        EXPECT_EQ(pty.WaitExit(), 3);
        EXPECT_FALSE(pty.Running());
    }
    {
        PtySession pty("/bin/sleep", {"1000"});
        EXPECT_TRUE(pty.Running());
        // Running out of time gives -1 and leaves the program alone, so the signal sent next still
        // finds it. Death by signal is reported the way shells do it: 128 + 15 = 143 for SIGTERM.
        EXPECT_EQ(pty.WaitExit(50), -1);
        pty.Signal(SIGTERM);
        EXPECT_EQ(pty.WaitExit(), 128 + SIGTERM);
    }
    {
        PtySession pty("/nonexistent/program", {});
        EXPECT_EQ(pty.WaitExit(), 127);
    }
    pid_t pid;
    {
        PtySession pty("/bin/sleep", {"1000"});
        pid = pty.Pid();
    }
    // Signal 0 delivers nothing and just asks whether the process exists. A killed but unreaped
    // child would still count as existing, so this check covers the reaping as well as the kill.
    EXPECT_NE(kill(pid, 0), 0) << "the destructor ends and reaps a running program";
}

TEST(PtyHarness, TerminalRestoredNeedsCookedModeVisibleCursorAndDefaultColours) {
    // The doubled backslashes leave \033 for the shell's printf to turn into ESC. The first two
    // scripts put everything back, \033[m being short for \033[0m. The others leave something
    // behind: raw mode, echo off, a hidden cursor, a red foreground, a blue background.
    struct Case {
        const char* script;
        bool restored;
    } cases[] = {
        {"stty raw -echo; printf '\\033[?25l\\033[31mx'; stty sane; printf '\\033[0m\\033[?25h'",
         true},
        {"printf '\\033[?25l\\033[31mx\\033[m\\033[?25h'", true},
        {"stty raw -echo; printf '\\033[?25l\\033[31mx\\033[0m\\033[?25h'", false},
        {"stty -echo; printf '\\033[?25l\\033[31mx\\033[0m\\033[?25h'", false},
        {"printf '\\033[?25l\\033[31mx\\033[0m'", false},
        {"printf '\\033[?25l\\033[31mx\\033[?25h'", false},
        {"printf '\\033[?25l\\033[31mx\\033[0m\\033[?25h\\033[44m'", false},
    };
    for (const auto& c : cases) {
        PtySession pty("/bin/sh", {"-c", c.script});
        EXPECT_EQ(pty.WaitExit(), 0) << c.script;
        EXPECT_EQ(pty.TerminalRestored(), c.restored) << c.script;
    }
}

TEST(PtyHarness, WaitForTextGivesUpWhenTheProgramEnds) {
    PtySession pty("/bin/sh", {"-c", "echo something"});
    EXPECT_FALSE(pty.WaitForText("never written", 10000));
    EXPECT_EQ(pty.WaitExit(), 0);
    EXPECT_NE(pty.RawOutput().find("something\r\n"), std::string::npos);

    // A program that never stops writing does not hold the wait past its limit.
    PtySession flood("/usr/bin/yes", {"y"});
    EXPECT_FALSE(flood.WaitForText("never written", 300));
}

namespace {

// One request over a raw socket; the whole answer, headers included.
std::string RawRequest(int port, const std::string& request) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return "connect failed";
    }
    // With MSG_NOSIGNAL a connection already closed by the server gives an error return; otherwise
    // SIGPIPE would end the whole test program.
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    // Reading goes on until the server closes the connection or recv fails. The request does not
    // ask for a close, so a server that kept the connection open would hold this loop.
    std::string answer;
    char buf[4096];
    ssize_t n;
    while ((n = recv(fd, buf, sizeof buf, 0)) > 0) answer.append(buf, static_cast<size_t>(n));
    close(fd);
    return answer;
}

// The target goes out exactly as given. An ordinary client might tidy /../secret.txt before
// sending it, and the server's own handling would not be tried.
std::string Get(int port, const std::string& target, const std::string& method = "GET") {
    return RawRequest(port, method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

std::string StatusLine(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

std::string Body(const std::string& answer) {
    size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? "" : answer.substr(end + 4);
}

}  // namespace

TEST(HttpServerHarness, ServesFilesOfItsFolderAndNothingElse) {
    TempDir dir;
    // The length is spelled out because the bytes hold a zero: built from the pointer alone, the
    // string would stop after the 6 bytes of GIF89a instead of 12.
    std::string binary("GIF89a\0\x01\x80\xff\r\n", 12);
    WriteFile(dir / "site/index.html", "<html>home</html>");
    WriteFile(dir / "site/sub/index.html", "<html>sub</html>");
    WriteFile(dir / "site/pic.gif", binary);
    WriteFile(dir / "site/a b.html", "blank");
    WriteFile(dir / "secret.txt", "outside");
    ASSERT_EQ(symlink((dir / "secret.txt").c_str(), (dir / "site/link.txt").c_str()), 0);
    HttpServer server(dir / "site");

    struct Case {
        std::string target;
        std::string status;
        std::string body;
    } cases[] = {
        {"/", "HTTP/1.1 200 OK", "<html>home</html>"},
        {"/index.html?q=1", "HTTP/1.1 200 OK", "<html>home</html>"},
        {"/sub/", "HTTP/1.1 200 OK", "<html>sub</html>"},
        {"/pic.gif", "HTTP/1.1 200 OK", binary},
        {"/a%20b.html", "HTTP/1.1 200 OK", "blank"},
        {"/missing.html", "HTTP/1.1 404 Not Found", ""},
        {"/../secret.txt", "HTTP/1.1 404 Not Found", ""},
        {"/sub/../../secret.txt", "HTTP/1.1 404 Not Found", ""},
        {"/%2e%2e/secret.txt", "HTTP/1.1 404 Not Found", ""},
        {"/link.txt", "HTTP/1.1 404 Not Found", ""},
        {"/sub", "HTTP/1.1 404 Not Found", ""},
    };
    for (const auto& c : cases) {
        std::string answer = Get(server.Port(), c.target);
        EXPECT_EQ(StatusLine(answer), c.status) << c.target;
        if (c.status.find("200") != std::string::npos) {
            EXPECT_EQ(Body(answer), c.body) << c.target;
            EXPECT_NE(answer.find("Content-Length: " + std::to_string(c.body.size()) + "\r\n"),
                      std::string::npos);
        } else {
            EXPECT_EQ(Body(answer).find("outside"), std::string::npos) << c.target;
        }
    }
    std::string head = Get(server.Port(), "/pic.gif", "HEAD");
    EXPECT_EQ(StatusLine(head), "HTTP/1.1 200 OK");
    EXPECT_NE(head.find("Content-Length: 12\r\n"), std::string::npos);
    EXPECT_EQ(Body(head), "");

    // Requests are made one after another, so the log has a fixed order. It keeps targets as sent,
    // query and percent codes untouched, and leaves out the method: HEAD adds a plain /pic.gif as
    // the twelfth entry.
    std::vector<std::string> expected;
    for (const auto& c : cases) expected.push_back(c.target);
    expected.push_back("/pic.gif");
    EXPECT_EQ(server.Requests(), expected);
    EXPECT_EQ(server.HostPort(), "127.0.0.1:" + std::to_string(server.Port()));
}

TEST(HttpServerHarness, RoutesGiveFixedAnswers) {
    TempDir dir;
    WriteFile(dir / "page.html", "file");
    HttpServer server(dir.Path());
    // page.html exists in the folder as well, and the route must win over it. The second route
    // shows that the query is part of what a route matches.
    server.Route("/page.html", HttpResponse{500, "broken", {}, 0});
    server.Route("/old?x=1", HttpResponse{301, "", {{"Location", "/new.html"}}, 0});

    std::string answer = Get(server.Port(), "/page.html");
    EXPECT_EQ(StatusLine(answer), "HTTP/1.1 500 Internal Server Error");
    EXPECT_EQ(Body(answer), "broken");
    answer = Get(server.Port(), "/old?x=1");
    EXPECT_EQ(StatusLine(answer), "HTTP/1.1 301 Moved Permanently");
    EXPECT_NE(answer.find("\r\nLocation: /new.html\r\n"), std::string::npos);
}

TEST(HttpServerHarness, StopsWhileAnAnswerIsDelayed) {
    TempDir dir;
    std::string answer;
    std::thread client;
    {
        HttpServer server(dir.Path());
        server.Route("/slow", HttpResponse{200, "late", {}, 600000});
        // The port is copied out and captured by value, since the client may still run while the
        // server is being destroyed. The loop after the start waits until the request is logged,
        // so that destruction begins with an answer pending.
        int port = server.Port();
        client = std::thread([&answer, port] { answer = Get(port, "/slow"); });
        while (server.Requests().empty()) std::this_thread::yield();
    }  // the destructor must not wait for the ten minutes
    // The join comes before answer is read, as the thread writes it. It returns once the closed
    // connection has ended the client's read loop.
    client.join();
    EXPECT_EQ(Body(answer), "");
}

TEST(Fixtures, TempDirWriteReadExists) {
    std::string path;
    {
        TempDir dir;
        path = dir.Path();
        EXPECT_TRUE(Exists(path));
        std::string bytes("a\0b\xff", 4);
        WriteFile(dir / "deep/er/file.bin", bytes);
        EXPECT_EQ(ReadFile(dir / "deep/er/file.bin"), bytes);
        EXPECT_EQ(ReadFile(dir / "missing"), "");
        EXPECT_FALSE(Exists(dir / "missing"));
        ASSERT_EQ(symlink("nowhere", (dir / "dangling").c_str()), 0);
        // Exists looks at the link itself; following it to nowhere would give false.
        EXPECT_TRUE(Exists(dir / "dangling"));
        // A folder the test made unreadable is still removed.
        ASSERT_EQ(chmod((dir / "deep/er").c_str(), 0), 0);
        TempDir other;
        EXPECT_NE(other.Path(), path);
    }
    EXPECT_FALSE(Exists(path));
}

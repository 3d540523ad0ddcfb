// Pseudo-terminal harness: the program under test writes to the slave side
// of a pty, everything it writes is fed into libvterm, and the tests read the
// emulated screen back by text, position and colour.

#include "tests/support/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// PC colour c is drawn as ANSI index kPcAnsiSwap[c & 7]; the table is its own
// inverse, so it also turns an ANSI index back into a PC colour.
constexpr int kPcAnsiSwap[8] = {0, 4, 2, 6, 1, 5, 3, 7};

int PcColourFromAnsi(int index) {
    if (index < 0 || index > 15) return -1;
    return kPcAnsiSwap[index & 7] + (index >= 8 ? 8 : 0);
}

int RemainingMs(Clock::time_point deadline) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The child inherits the test process's environment with the terminal type
// fixed and the window size left to the pty (COLUMNS/LINES would override it).
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra) {
    auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string entry = *e;
        std::string name = nameOf(entry);
        if (name == "TERM" || name == "COLUMNS" || name == "LINES") continue;
        bool overridden = false;
        for (const auto& x : extra) overridden = overridden || nameOf(x) == name;
        if (!overridden) env.push_back(entry);
    }
    env.push_back("TERM=xterm-256color");
    for (const auto& x : extra) env.push_back(x);
    return env;
}

std::vector<char*> CArray(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

struct PtySession::Impl {
    int cols = 80;
    int rows = 25;
    int master = -1;
    int keysPipe = -1;  // write end of the child's standard input, pipe mode
    bool eof = false;   // the slave side is closed by everyone
    bool reaped = false;
    int status = 0;
    bool cursorVisible = true;
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    VTermScreenCallbacks callbacks{};

    static int OnTermProp(VTermProp prop, VTermValue* val, void* user) {
        if (prop == VTERM_PROP_CURSORVISIBLE)
            static_cast<Impl*>(user)->cursorVisible = val->boolean;
        return 1;
    }
    // Answers to queries (cursor position reports and the like) go back to
    // the program, as a real terminal's would.
    static void OnOutput(const char* s, size_t len, void* user) {
        auto* self = static_cast<Impl*>(user);
        while (len > 0) {
            ssize_t n = write(self->master, s, len);
            if (n <= 0) return;
            s += n;
            len -= static_cast<size_t>(n);
        }
    }
};

PtySession::PtySession(const std::string& program, const std::vector<std::string>& args,
                       const PtyOptions& options) {
    // Writing keys to a program that already ended must fail, not kill the
    // test process; the child gets the default action back before exec.
    signal(SIGPIPE, SIG_IGN);

    impl_ = std::make_unique<Impl>();
    impl_->cols = options.cols;
    impl_->rows = options.rows;
    impl_->vt = vterm_new(options.rows, options.cols);
    vterm_set_utf8(impl_->vt, 1);
    vterm_output_set_callback(impl_->vt, &Impl::OnOutput, impl_.get());
    impl_->screen = vterm_obtain_screen(impl_->vt);
    impl_->callbacks.settermprop = &Impl::OnTermProp;
    vterm_screen_set_callbacks(impl_->screen, &impl_->callbacks, impl_.get());
    vterm_screen_reset(impl_->screen, 1);

    // Everything the child needs is prepared before fork: the test process
    // has threads (the HTTP server), so the child only makes system calls.
    std::vector<std::string> argStrings;
    argStrings.push_back(program);
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv = CArray(argStrings);
    std::vector<std::string> envStrings = ChildEnvironment(options.env);
    std::vector<char*> envp = CArray(envStrings);

    struct winsize ws {};
    ws.ws_col = static_cast<unsigned short>(options.cols);
    ws.ws_row = static_cast<unsigned short>(options.rows);
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0)
        throw std::runtime_error(std::string("openpty: ") + strerror(errno));
    int keys[2] = {-1, -1};
    if (options.keysThroughPipe && pipe2(keys, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe: ") + strerror(errno));

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error(std::string("fork: ") + strerror(errno));
    if (pid == 0) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(options.keysThroughPipe ? keys[0] : slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        close_range(3, ~0U, 0);
        signal(SIGPIPE, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) {
            static const char msg[] = "pty harness: cannot enter the working folder\n";
            (void)!write(2, msg, sizeof msg - 1);
            _exit(127);
        }
        execve(program.c_str(), argv.data(), envp.data());
        static const char msg[] = "pty harness: cannot start the program\n";
        (void)!write(2, msg, sizeof msg - 1);
        _exit(127);
    }
    pid_ = pid;
    close(slave);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    impl_->master = master;
    if (options.keysThroughPipe) {
        close(keys[0]);
        impl_->keysPipe = keys[1];
    }
}

PtySession::~PtySession() {
    if (pid_ > 0 && !impl_->reaped) {
        // The whole process group, so that a helper the program started
        // does not outlive the test.
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        waitpid(pid_, &impl_->status, 0);
    }
    if (impl_->keysPipe >= 0) close(impl_->keysPipe);
    if (impl_->master >= 0) close(impl_->master);
    vterm_free(impl_->vt);
}

namespace {

// Reads what is there now, waiting at most `ms` for the first bytes.
// Returns false once the slave side is closed for good.
bool Pump(int master, int ms, std::string& raw, VTerm* vt, bool& eof) {
    if (eof) return false;
    struct pollfd p {
        master, POLLIN, 0
    };
    int r = poll(&p, 1, ms);
    if (r <= 0) return true;
    char buf[65536];
    // Bounded, so that a program that never stops writing cannot keep a
    // wait from seeing its time limit.
    for (int chunk = 0; chunk < 16; ++chunk) {
        ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) {
            raw.append(buf, static_cast<size_t>(n));
            vterm_input_write(vt, buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return true;
        eof = true;  // EIO: every slave descriptor is closed
        return false;
    }
    return true;
}

}  // namespace

void PtySession::SendKeys(std::string_view bytes) {
    int fd = impl_->keysPipe >= 0 ? impl_->keysPipe : impl_->master;
    while (!bytes.empty()) {
        ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            // The program may be blocked on its own output: read it meanwhile.
            Pump(impl_->master, 10, raw_, impl_->vt, impl_->eof);
        } else {
            return;  // the program has gone
        }
    }
}

void PtySession::CloseKeys() {
    if (impl_->keysPipe >= 0) {
        close(impl_->keysPipe);
        impl_->keysPipe = -1;
    }
}

void PtySession::Signal(int sig) {
    if (pid_ > 0 && !impl_->reaped) kill(pid_, sig);
}

namespace {

template <typename Found>
bool WaitUntil(Found found, int timeoutMs, int master, std::string& raw, VTerm* vt, bool& eof) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (found()) return true;
        int left = RemainingMs(deadline);
        if (left == 0 || eof) return false;
        Pump(master, left < 50 ? left : 50, raw, vt, eof);
    }
}

}  // namespace

bool PtySession::WaitForText(std::string_view text, int timeoutMs) {
    auto found = [&] {
        for (int row = 1; row <= impl_->rows; ++row)
            if (RowText(row).find(text) != std::string::npos) return true;
        return false;
    };
    return WaitUntil(found, timeoutMs, impl_->master, raw_, impl_->vt, impl_->eof);
}

bool PtySession::WaitForTextAt(int col, int row, std::string_view text, int timeoutMs) {
    auto found = [&] {
        std::string at = RowText(row);
        // Column → byte offset: count cells, which may hold several bytes.
        std::string prefix = TextAt(1, row, col - 1);
        return at.compare(prefix.size(), text.size(), text) == 0;
    };
    return WaitUntil(found, timeoutMs, impl_->master, raw_, impl_->vt, impl_->eof);
}

void PtySession::Settle(int ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (!impl_->eof) {
        int left = RemainingMs(deadline);
        if (left == 0) break;
        Pump(impl_->master, left, raw_, impl_->vt, impl_->eof);
    }
}

std::string PtySession::TextAt(int col, int row, int len) {
    std::string out;
    if (row < 1 || row > impl_->rows) return out;
    for (int c = col; c < col + len && c <= impl_->cols; ++c) {
        if (c < 1) continue;
        VTermScreenCell cell;
        vterm_screen_get_cell(impl_->screen, VTermPos{row - 1, c - 1}, &cell);
        if (cell.chars[0] == static_cast<uint32_t>(-1)) continue;  // right half of a wide character
        if (cell.chars[0] == 0) {
            out += ' ';
            continue;
        }
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i)
            AppendUtf8(out, cell.chars[i]);
    }
    return out;
}

void PtySession::Resize(int cols, int rows) {
    Settle(50);
    impl_->cols = cols;
    impl_->rows = rows;
    vterm_set_size(impl_->vt, rows, cols);
    struct winsize ws {};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    // The kernel sends SIGWINCH to the terminal's foreground process group.
    ioctl(impl_->master, TIOCSWINSZ, &ws);
}

std::pair<int, int> PtySession::Cursor() {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(impl_->vt), &pos);
    return {pos.col + 1, pos.row + 1};
}

std::string PtySession::RowText(int row) { return TextAt(1, row, impl_->cols); }

namespace {

int PcColour(VTermScreen* screen, VTermColor colour, int fallback) {
    if (VTERM_COLOR_IS_INDEXED(&colour)) return PcColourFromAnsi(colour.indexed.idx);
    // An RGB colour: find the palette entry it came from.
    for (int i = 0; i < 16; ++i) {
        VTermColor entry;
        vterm_color_indexed(&entry, static_cast<uint8_t>(i));
        vterm_screen_convert_color_to_rgb(screen, &entry);
        if (entry.rgb.red == colour.rgb.red && entry.rgb.green == colour.rgb.green &&
            entry.rgb.blue == colour.rgb.blue)
            return PcColourFromAnsi(i);
    }
    return fallback;
}

}  // namespace

CellInfo PtySession::Cell(int col, int row) {
    CellInfo info;
    info.ch = TextAt(col, row, 1);
    if (info.ch.empty()) info.ch.push_back(' ');
    if (row < 1 || row > impl_->rows || col < 1 || col > impl_->cols) return info;
    VTermScreenCell cell;
    vterm_screen_get_cell(impl_->screen, VTermPos{row - 1, col - 1}, &cell);
    int fg = VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) ? 7 : PcColour(impl_->screen, cell.fg, -1);
    int bg = VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) ? 0 : PcColour(impl_->screen, cell.bg, -1);
    if (cell.attrs.reverse) std::swap(fg, bg);
    info.fg = fg;
    info.bg = bg;
    return info;
}

std::string PtySession::Dump() {
    std::string out;
    for (int row = 1; row <= impl_->rows; ++row) {
        std::string line = RowText(row);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line;
        out += '\n';
    }
    return out;
}

bool PtySession::Running() {
    if (impl_->reaped) return false;
    pid_t r = waitpid(pid_, &impl_->status, WNOHANG);
    if (r == pid_) impl_->reaped = true;
    return !impl_->reaped;
}

int PtySession::WaitExit(int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Running()) {
        int left = RemainingMs(deadline);
        if (left == 0) return -1;
        if (impl_->eof) {
            // Output is closed but the process has not ended yet.
            struct timespec ts {
                0, 5 * 1000 * 1000
            };
            nanosleep(&ts, nullptr);
        } else {
            Pump(impl_->master, left < 50 ? left : 50, raw_, impl_->vt, impl_->eof);
        }
    }
    // The rest of the output: the slave closes with the program, unless a
    // helper it left behind still holds it, which the time limit covers.
    while (!impl_->eof) {
        int left = RemainingMs(deadline);
        if (left == 0) break;
        Pump(impl_->master, left, raw_, impl_->vt, impl_->eof);
    }
    int status = impl_->status;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

bool PtySession::TerminalRestored() {
    struct termios t {};
    // On Linux the master answers with the slave's settings.
    if (tcgetattr(impl_->master, &t) != 0) return false;
    bool cooked = (t.c_lflag & ICANON) && (t.c_lflag & ECHO);

    bool cursorShown = impl_->cursorVisible && raw_.find("\x1b[?25h") != std::string::npos;

    VTermState* state = vterm_obtain_state(impl_->vt);
    VTermValue fg{}, bg{}, reverse{}, bold{};
    vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &fg);
    vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &bg);
    vterm_state_get_penattr(state, VTERM_ATTR_REVERSE, &reverse);
    vterm_state_get_penattr(state, VTERM_ATTR_BOLD, &bold);
    bool coloursReset =
        VTERM_COLOR_IS_DEFAULT_FG(&fg.color) && VTERM_COLOR_IS_DEFAULT_BG(&bg.color) &&
        !reverse.boolean && !bold.boolean &&
        (raw_.find("\x1b[0m") != std::string::npos || raw_.find("\x1b[m") != std::string::npos);
    return cooked && cursorShown && coloursReset;
}

std::string ProgramPath(const std::string& name) { return std::string(TEST_BIN_DIR) + "/" + name; }

}  // namespace testsupport

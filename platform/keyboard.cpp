// The keyboard: raw terminal input decoded into PC key codes, or the bytes
// of a pipe.
#include "platform/keyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/lifecycle.h"
#include "platform/signals.h"

namespace kbd {
namespace {

constexpr int kFollowUpMs = 30;   // an escape sequence's bytes come together
constexpr int kWaitSliceMs = 50;  // how often a waiting read looks at signals
constexpr int kTimeout = -1;
constexpr int kEnded = -2;

// The terminal mode, shared with the thread that may restore it on a signal.
struct Mode {
    std::mutex mutex;
    bool raw = false;
    termios saved{};
};

Mode& TerminalMode() {
    static Mode* mode = new Mode;
    return *mode;
}

// Input state; only the main thread reads keys.
struct Input {
    bool initialised = false;
    bool terminal = false;
    bool ended = false;
    bool lastWasCR = false;
    std::string bytes;      // read, not decoded yet
    size_t next = 0;        // first byte of `bytes` not decoded
    std::deque<char> keys;  // decoded, not delivered yet
};

Input& In() {
    static Input* input = new Input;
    return *input;
}

void EnsureInitialised(Input& in) {
    if (in.initialised) return;
    in.initialised = true;
    in.terminal = isatty(STDIN_FILENO);
}

// One byte of input, waiting at most `timeoutMs`: the byte, kTimeout or
// kEnded.
int ReadByte(Input& in, int timeoutMs) {
    if (in.next < in.bytes.size()) return static_cast<unsigned char>(in.bytes[in.next++]);
    if (in.ended) return kEnded;
    in.bytes.clear();
    in.next = 0;
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    int ready = poll(&fd, 1, timeoutMs);
    if (ready <= 0) return kTimeout;
    char buffer[256];
    ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return kTimeout;
    if (got <= 0) {
        in.ended = true;
        return kEnded;
    }
    in.bytes.assign(buffer, got);
    return static_cast<unsigned char>(in.bytes[in.next++]);
}

void UnreadByte(Input& in) {
    if (in.next > 0) --in.next;
}

void PushExtended(Input& in, char scan) {
    in.keys.push_back(0);
    in.keys.push_back(scan);
}

// "ESC [ n ~" keys by their number n.
char TildeKey(int n) {
    switch (n) {
        case 1:
        case 7:
            return kHome;
        case 2:
            return kIns;
        case 3:
            return kDel;
        case 4:
        case 8:
            return kEnd;
        case 5:
            return kPgUp;
        case 6:
            return kPgDn;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
            return static_cast<char>(kF1 + n - 11);
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
            return static_cast<char>(kF1 + 5 + n - 17);
        default:
            return 0;
    }
}

// Keys whose sequence ends in a letter, in both the CSI and the SS3 form.
char LetterKey(int final) {
    switch (final) {
        case 'A':
            return kUp;
        case 'B':
            return kDown;
        case 'C':
            return kRight;
        case 'D':
            return kLeft;
        case 'H':
            return kHome;
        case 'F':
            return kEnd;
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
            return static_cast<char>(kF1 + final - 'P');
        case 'Z':
            return 15;  // Shift+Tab
        default:
            return 0;
    }
}

// After "ESC [": parameters, then a final byte. Unknown keys are dropped.
void DecodeCsi(Input& in) {
    std::string params;
    int c = ReadByte(in, kFollowUpMs);
    if (c == '[') {  // the Linux console's F1..F5: "ESC [ [ A" .. "ESC [ [ E"
        c = ReadByte(in, kFollowUpMs);
        if (c >= 'A' && c <= 'E') PushExtended(in, static_cast<char>(kF1 + c - 'A'));
        return;
    }
    while (c >= 0x20 && c <= 0x3F) {
        params += static_cast<char>(c);
        c = ReadByte(in, kFollowUpMs);
    }
    if (c < 0x40 || c > 0x7E) return;
    char scan = 0;
    if (c == '~') {
        scan = TildeKey(std::atoi(params.c_str()));
    } else {
        scan = LetterKey(c);
    }
    if (scan != 0) PushExtended(in, scan);
}

void DecodeSs3(Input& in) {
    int c = ReadByte(in, kFollowUpMs);
    if (c == 'M') {  // keypad Enter
        in.keys.push_back(kEnter);
        return;
    }
    char scan = c >= 0 ? LetterKey(c) : 0;
    if (scan != 0) PushExtended(in, scan);
}

// A character typed on a UTF-8 terminal becomes its code page 437 byte.
void DecodeUtf8(Input& in, int lead) {
    int length = (lead & 0xE0) == 0xC0   ? 2
                 : (lead & 0xF0) == 0xE0 ? 3
                 : (lead & 0xF8) == 0xF0 ? 4
                                         : 1;
    char32_t cp = lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        int c = ReadByte(in, kFollowUpMs);
        if (c < 0 || (c & 0xC0) != 0x80) {
            if (c >= 0) UnreadByte(in);
            in.keys.push_back('?');
            return;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    int ch = length == 1 ? -1 : platform::Cp437FromUnicode(cp);
    in.keys.push_back(ch < 0 ? '?' : static_cast<char>(ch));
}

void DecodeTerminalByte(Input& in, int b) {
    switch (b) {
        case 27: {
            int c = ReadByte(in, kFollowUpMs);
            if (c == '[') {
                DecodeCsi(in);
            } else if (c == 'O') {
                DecodeSs3(in);
            } else {
                if (c >= 0) UnreadByte(in);
                in.keys.push_back(kEscape);
            }
            return;
        }
        case '\r':
        case '\n':
            in.keys.push_back(kEnter);
            return;
        case 127:
        case 8:
            in.keys.push_back(kBackspace);
            return;
        default:
            if (b >= 0x80) {
                DecodeUtf8(in, b);
            } else {
                in.keys.push_back(static_cast<char>(b));
            }
    }
}

// From a pipe every byte is a key, but a line end, LF or CR LF, is Enter.
void DecodePipeByte(Input& in, int b) {
    bool afterCR = in.lastWasCR;
    in.lastWasCR = b == '\r';
    if (b == '\n' && afterCR) return;
    if (b == '\n' || b == '\r') {
        in.keys.push_back(kEnter);
    } else if (b == 127) {
        in.keys.push_back(kBackspace);
    } else {
        in.keys.push_back(static_cast<char>(b));
    }
}

// Reads and decodes input waiting at most `timeoutMs`; true when a byte
// came (it may have given no key).
bool Fetch(Input& in, int timeoutMs) {
    int b = ReadByte(in, timeoutMs);
    if (b < 0) return false;
    if (in.terminal) {
        DecodeTerminalByte(in, b);
    } else {
        DecodePipeByte(in, b);
    }
    return true;
}

void EndOfInput() {
    static bool told = false;
    if (!told) {
        told = true;
        static const char kMessage[] = "no more keyboard input\n";
        ssize_t ignored = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
        (void)ignored;
    }
    if (platform::EndsAreResults()) {
        platform::NoteInputEnded();
        return;
    }
    platform::EndOrderly(1);
}

}  // namespace

void Init() {
    platform::SetRestoreHook(platform::RestoreStage::Keyboard, &Restore);
    Input& in = In();
    in.initialised = false;
    EnsureInitialised(in);
    if (!in.terminal) return;
    Mode& mode = TerminalMode();
    std::lock_guard lock(mode.mutex);
    if (mode.raw || tcgetattr(STDIN_FILENO, &mode.saved) != 0) return;
    termios raw = mode.saved;
    // Keys come one at a time and unechoed. Ctrl+C still raises SIGINT,
    // which ends the program in order; Ctrl+\ and Ctrl+Z would stop it
    // with the terminal left raw, so they are plain keys. Output
    // processing stays on.
    raw.c_lflag &= ~(ICANON | ECHO | IEXTEN);
    raw.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) mode.raw = true;
}

bool KeyPressed() {
    platform::CheckSignals();
    con::HandleResize();
    con::Flush();  // the screen is complete when the user may answer it
    Input& in = In();
    EnsureInitialised(in);
    while (in.keys.empty() && Fetch(in, 0)) {
    }
    return !in.keys.empty() || in.ended;
}

bool InputEnded() {
    Input& in = In();
    return in.keys.empty() && in.ended;
}

char ReadKey() {
    con::Flush();
    Input& in = In();
    EnsureInitialised(in);
    for (;;) {
        platform::CheckSignals();
        con::HandleResize();
        if (!in.keys.empty()) {
            char key = in.keys.front();
            in.keys.pop_front();
            return key;
        }
        if (in.ended && in.next >= in.bytes.size()) {
            EndOfInput();
            return 0;  // taken as a result: the caller asks EndAsked()
        }
        Fetch(in, kWaitSliceMs);
    }
}

void Restore() {
    Mode& mode = TerminalMode();
    std::lock_guard lock(mode.mutex);
    if (!mode.raw) return;
    tcsetattr(STDIN_FILENO, TCSANOW, &mode.saved);
    mode.raw = false;
}

}  // namespace kbd

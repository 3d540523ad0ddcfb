#include "stamper/stamp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/errors.h"
#include "platform/fd.h"
#include "platform/longoptions.h"
#include "platform/version.h"

namespace stamper {

namespace {

// Big pieces keep a file of many megabytes to a few hundred system calls.
constexpr size_t kPieceSize = 256 * 1024;

void Say(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The run-time error report for errno `err` met on `file`, made by Run.
platform::RuntimeFailure Failed(int err, const std::string& file) {
    return {platform::ErrorNumber(err, file), file, err, ""};
}

// Reads up to `size` bytes; 0 at the end of the file, -1 with errno set.
ssize_t ReadSome(int fd, char* buffer, size_t size) {
    for (;;) {
        ssize_t got = read(fd, buffer, size);
        if (got >= 0 || errno != EINTR) return got;
    }
}

platform::RuntimeFailure WriteAll(int fd, std::string_view bytes, const std::string& file) {
    while (!bytes.empty()) {
        ssize_t put = write(fd, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return Failed(errno, file);
        if (put == 0) return {platform::kWriteFailed, file, 0, ""};
        bytes.remove_prefix(static_cast<size_t>(put));
    }
    return {};
}

constexpr char kHelp[] =
    "Usage: stamper HTMLFILE INSERTSTR\n"
    "Writes stamper.tmp in the current directory: a copy of HTMLFILE with\n"
    "INSERTSTR put in front of every absolute reference that follows an \"=\",\n"
    "marked by a first comment line so that a stamped file is refused.\n"
    "See stamper(1).\n";

// Opens the HTML file for reading; none for anything that cannot be read
// as a file, a directory included.
platform::Fd OpenInput(const std::string& name) {
    platform::Fd fd(open(name.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (fd && (fstat(fd.Get(), &st) != 0 || S_ISDIR(st.st_mode))) fd.Reset();
    return fd;
}

// The file's first bytes, enough for the first line's first 255 characters.
platform::RuntimeFailure ReadHead(int fd, const std::string& name, std::string& head) {
    head.assign(kMaxText, '\0');
    size_t have = 0;
    while (have < head.size()) {
        ssize_t got = ReadSome(fd, head.data() + have, head.size() - have);
        if (got < 0) return Failed(errno, name);
        if (got == 0) break;
        have += static_cast<size_t>(got);
    }
    head.resize(have);
    return {};
}

bool SameFile(int fd, const char* path) {
    struct stat a, b;
    return fstat(fd, &a) == 0 && stat(path, &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

// The output file and, when the HTML file itself is called "stamper.tmp",
// the temporary file the copy goes to first: creating the output in place
// would empty the very file that is being read.
struct Output {
    platform::Fd fd;
    std::string writeName = kOutputName;
    bool renameAtEnd = false;
};

platform::RuntimeFailure CreateOutput(int input, Output& out) {
    if (SameFile(input, kOutputName)) {
        std::string pattern = std::string(kOutputName) + ".XXXXXX";
        out.fd.Reset(mkstemp(pattern.data()));
        if (!out.fd) return Failed(errno, pattern);
        out.writeName = pattern;
        out.renameAtEnd = true;
        return {};
    }
    out.fd.Reset(open(kOutputName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!out.fd) return Failed(errno, kOutputName);
    return {};
}

platform::RuntimeFailure FinishOutput(Output& out) {
    if (int err = out.fd.Close(); err != 0) return Failed(err, out.writeName);
    if (out.renameAtEnd && rename(out.writeName.c_str(), kOutputName) != 0)
        return Failed(errno, kOutputName);
    return {};
}

platform::RuntimeFailure CopyStamped(int input, const std::string& name, std::string_view insert,
                                     Output& out) {
    std::string piece(kPieceSize, '\0');
    std::string stamped;
    stamped.reserve(kPieceSize * 2);
    StampState state;
    while (!state.ended) {
        ssize_t got = ReadSome(input, piece.data(), piece.size());
        if (got < 0) return Failed(errno, name);
        if (got == 0) break;
        stamped.clear();
        StampPiece(std::string_view(piece.data(), static_cast<size_t>(got)), insert, state,
                   stamped);
        if (auto failure = WriteAll(out.fd.Get(), stamped, out.writeName)) return failure;
    }
    return {};
}

// The input read, stamped and written whole.
platform::RuntimeFailure Stamp(platform::Fd& input, const std::string& name,
                               const std::string& insert) {
    if (lseek(input.Get(), 0, SEEK_SET) != 0) return Failed(errno, name);
    Output out;
    if (auto failure = CreateOutput(input.Get(), out)) return failure;
    auto failure = WriteAll(out.fd.Get(), std::string(kMarkerLine) + "\r\n", out.writeName);
    if (!failure) failure = CopyStamped(input.Get(), name, insert, out);
    if (!failure) failure = FinishOutput(out);
    // A copy that did not come out whole never takes the output's name.
    if (failure && out.renameAtEnd) unlink(out.writeName.c_str());
    return failure;
}

}  // namespace

bool AlreadyProcessed(std::string_view head) {
    std::string_view line = head.substr(0, kMaxText);
    size_t end = line.find_first_of(std::string_view("\r\n\x1a", 3));
    if (end != std::string_view::npos) line = line.substr(0, end);
    return line.find(kTestText) != std::string_view::npos;
}

void StampPiece(std::string_view in, std::string_view insert, StampState& state, std::string& out) {
    using Step = StampState::Step;
    size_t i = 0;
    while (i < in.size() && !state.ended) {
        if (state.step == Step::Copy) {
            // Plain text goes across in runs up to the next byte of interest.
            size_t run = i;
            while (run < in.size() && in[run] != '=' && in[run] != kEndOfFileMark) ++run;
            out.append(in.data() + i, run - i);
            i = run;
            if (i == in.size()) break;
        }
        char c = in[i++];
        if (c == kEndOfFileMark) {
            state.ended = true;
            break;
        }
        switch (state.step) {
            case Step::Copy:  // c is "="
                out.push_back(c);
                state.step = Step::AfterEquals;
                break;
            case Step::AfterEquals:
                if (c == '"') {
                    out.push_back(c);
                    state.step = Step::AfterQuote;
                    break;
                }
                [[fallthrough]];
            case Step::AfterQuote:
                if (c == '/') out.append(insert);
                out.push_back(c);
                state.step = Step::Copy;
                break;
        }
    }
}

int Run(int argc, char** argv) {
    // The usual long options; with one argument the tool shows its usage
    // anyway, so they take nothing away.
    if (argc == 2 &&
        platform::AnswerLongOption(argv[1], {"stamper", platform::kToolsVersion, kHelp})) {
        return 0;
    }
    Say(kBanner);
    if (argc != 3) {
        Say(kUsage);
        return kExitUsage;
    }
    std::string name = argv[1];
    std::string insert = std::string(argv[2]).substr(0, kMaxText);

    platform::Fd input = OpenInput(name);
    if (!input) {
        Say(name + " not found");
        return kExitNotWritten;
    }
    std::string head;
    auto failure = ReadHead(input.Get(), name, head);
    if (!failure && AlreadyProcessed(head)) {
        input.Reset();
        Say(name + " already processed");
        return kExitNotWritten;
    }
    if (!failure) failure = Stamp(input, name, insert);
    if (failure) {
        std::fflush(stdout);
        platform::ReportRuntimeError(failure);
        return failure.code;
    }
    return kExitWritten;
}

}  // namespace stamper

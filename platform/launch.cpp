// Child programs on posix_spawn, their output read through one pipe.
#include "platform/launch.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/errors.h"
#include "platform/fd.h"
#include "platform/launch_internal.h"
#include "platform/signals.h"

extern char** environ;

namespace platform {
namespace {

// The children RunProgram waits for, on whichever thread; several run at
// once when fetches run side by side.
std::mutex g_childrenMutex;
std::vector<pid_t> g_children;

void Publish(pid_t pid) {
    std::lock_guard lock(g_childrenMutex);
    g_children.push_back(pid);
}

void GiveUp(pid_t pid) {
    std::lock_guard lock(g_childrenMutex);
    g_children.erase(std::remove(g_children.begin(), g_children.end(), pid), g_children.end());
}

// The child starts with every signal unblocked and at its default action,
// whatever this process blocks (the three ending signals) or ignores
// (SIGPIPE).
struct SpawnAttributes {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;

    SpawnAttributes(int outFd) {
        posix_spawnattr_init(&attr);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &all);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, outFd, STDERR_FILENO);
    }
    ~SpawnAttributes() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
};

// Hands on every whole line of `buffer` and keeps the rest.
void HandLines(std::string& buffer, const std::function<void(std::string_view)>& onOutput) {
    size_t start = 0;
    for (size_t end; (end = buffer.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string_view line(buffer.data() + start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (onOutput) onOutput(line);
    }
    buffer.erase(0, start);
}

void ReadOutput(int fd, const std::function<void(std::string_view)>& onOutput) {
    std::string buffer;
    char chunk[4096];
    for (;;) {
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        buffer.append(chunk, got);
        HandLines(buffer, onOutput);
    }
    if (!buffer.empty() && onOutput) onOutput(buffer);
}

// Waits for the child; its pid is given up before it is reaped, so that a
// signal never goes to a process that merely reuses the number.
int WaitForChild(pid_t pid) {
    siginfo_t info{};
    while (waitid(P_PID, pid, &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    GiveUp(pid);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 0;
}

}  // namespace

void StopRunningChild() {
    std::lock_guard lock(g_childrenMutex);
    for (pid_t pid : g_children) kill(pid, SIGTERM);
}

ExecResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::function<void(std::string_view line)>& onOutput) {
    ExecResult result;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        result.error = ErrorNumber(errno, program);
        return result;
    }
    Fd readEnd(fds[0]);
    Fd writeEnd(fds[1]);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    con::Flush();  // what led up to the start is on the screen before it
    pid_t pid = 0;
    int err;
    {
        SpawnAttributes spawn(writeEnd.Get());
        err = posix_spawn(&pid, program.c_str(), &spawn.actions, &spawn.attr, argv.data(), environ);
    }
    // Only the child may hold the write end, or the read below never ends.
    writeEnd.Reset();
    if (err != 0) {
        result.error = ErrorNumber(err, program);
        CheckSignals();
        return result;
    }
    Publish(pid);
    // A signal that came just before the pid was known still stops it.
    if (PendingSignal() != 0) StopRunningChild();
    ReadOutput(readEnd.Get(), onOutput);
    readEnd.Reset();
    result.exitCode = WaitForChild(pid);
    CheckSignals();
    return result;
}

}  // namespace platform

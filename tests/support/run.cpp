// Child process runner for tests: fork and exec with three pipes, all read
// and written through one poll loop so that a chatty program never blocks.

#include "tests/support/run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace testsupport {

namespace {

// The pointers lead into the strings' own buffers, so the vector passed in must stay alive and
// unchanged until execve has read them. The closing null pointer marks the end of the list for
// execve.
std::vector<char*> CArray(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// An entry in extra replaces the inherited one of the same name, compared up to the '='. With
// "SSL_CERT_FILE=/a" given, an inherited "SSL_CERT_FILE=/b" is left out, as two entries would
// leave the choice to the program.
std::vector<std::string> WithExtra(const std::vector<std::string>& extra) {
    auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string entry = *e;
        bool overridden = false;
        for (const auto& x : extra) overridden = overridden || nameOf(x) == nameOf(entry);
        if (!overridden) env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

}  // namespace

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options) {
    signal(SIGPIPE, SIG_IGN);  // a program that ignores its input must not kill the test
    // The argument and environment lists are built before the fork: in the child of a threaded
    // process, an allocator lock held by another thread would never be released.
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv = CArray(argStrings);
    std::vector<std::string> envStrings = WithExtra(options.env);
    std::vector<char*> envp = CArray(envStrings);

    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("RunProgram: pipe: ") + strerror(errno));
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error(std::string("RunProgram: fork: ") + strerror(errno));
    if (pid == 0) {
        setpgid(0, 0);
        if (options.input.empty()) {
            int devnull = open("/dev/null", O_RDONLY);
            dup2(devnull, 0);
        } else {
            dup2(in[0], 0);
        }
        dup2(out[1], 1);
        dup2(err[1], 2);
        close_range(3, ~0U, 0);
        // Both an ignored signal and the signal mask pass through execve, so the program would
        // otherwise start with the SIG_IGN set above.
        signal(SIGPIPE, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);
        execve(program.c_str(), argv.data(), envp.data());
        static const char msg[] = "RunProgram: cannot start the program\n";
        (void)!write(2, msg, sizeof msg - 1);
        _exit(127);
    }
    close(in[0]);
    // While the parent held a copy of a write end, read would never report the end and the loop
    // would run to the deadline.
    close(out[1]);
    close(err[1]);
    int inFd = in[1];
    if (options.input.empty()) {
        close(inFd);
        inFd = -1;
    } else {
        // POLLOUT promises room for some bytes, not for the whole input. A blocking write could
        // wait for a child that is itself waiting for its output to be read.
        fcntl(inFd, F_SETFL, O_NONBLOCK);
    }

    RunResult result;
    size_t written = 0;
    int outFd = out[0], errFd = err[0];
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeoutMs);
    bool timedOut = false;
    while (outFd >= 0 || errFd >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        // poll skips a negative descriptor and leaves its revents at 0, so a closed stream keeps
        // its slot and the indices hold.
        struct pollfd p[3] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}, {inFd, POLLOUT, 0}};
        if (poll(p, 3, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
        char buf[65536];
        for (int i = 0; i < 2; ++i) {
            int& fd = i == 0 ? outFd : errFd;
            if (fd < 0 || !p[i].revents) continue;
            ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fd);
                fd = -1;
            }
        }
        if (inFd >= 0 && p[2].revents) {
            ssize_t n = write(inFd, options.input.data() + written, options.input.size() - written);
            if (n > 0) written += static_cast<size_t>(n);
            // A child that has closed its input gives EPIPE here, and the rest of the input is
            // dropped. After the last byte, the close tells the child that its input has ended.
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == options.input.size()) {
                close(inFd);
                inFd = -1;
            }
        }
    }
    for (int fd : {inFd, outFd, errFd})
        if (fd >= 0) close(fd);
    // Output may end before the program does (it can close its streams).
    int status = 0;
    while (!timedOut && waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            timedOut = true;
            break;
        }
        struct timespec ts {
            0, 2 * 1000 * 1000
        };
        nanosleep(&ts, nullptr);
    }
    if (timedOut) {
        // The child leads a process group of its own, so the first kill also reaches programs it
        // started. The second covers a child that has not yet got to setpgid. Output read so far
        // is still returned.
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return result;  // exitCode stays -1
    }
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.exitCode = 128 + WTERMSIG(status);
    return result;
}

}  // namespace testsupport

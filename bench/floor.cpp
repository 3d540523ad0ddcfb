// The floor of a mirror made of one fetcher run per object: starts the
// fetcher once for every URL path of a list, one after the other, the way
// the robot launches it (posix_spawn, standard input from /dev/null,
// standard output and standard error read through one pipe), and does
// nothing else, so that its own cost stays out of the figure.
//
//   floor FETCHER OUTDIR BASEURL LIST     fetch every object into OUTDIR/<path>
//   floor --true N                        start /bin/true N times (start-up cost)
//
// Prints "objects N failed F ms T" on standard output; exit code 1 when a
// run failed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Runs one child to its end; its output is read and dropped.
int RunChild(const std::vector<std::string>& args) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        perror("pipe");
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        fprintf(stderr, "floor: cannot start %s: %s\n", argv[0], strerror(rc));
        return -1;
    }
    char buf[4096];
    for (;;) {
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void MakeParents(const std::string& file) {
    for (size_t i = 1; i < file.size(); ++i) {
        if (file[i] == '/') mkdir(file.substr(0, i).c_str(), 0777);
    }
}

double MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

int Usage() {
    fprintf(stderr, "usage: floor FETCHER OUTDIR BASEURL LIST | floor --true N\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::vector<std::string>> runs;
    if (argc == 3 && strcmp(argv[1], "--true") == 0) {
        int n = atoi(argv[2]);
        for (int i = 0; i < n; ++i) runs.push_back({"/bin/true"});
    } else if (argc == 5) {
        std::string fetcher = argv[1], outdir = argv[2], base = argv[3];
        std::ifstream list(argv[4]);
        if (!list) {
            fprintf(stderr, "floor: cannot read %s\n", argv[4]);
            return 2;
        }
        std::string path;
        while (std::getline(list, path)) {
            if (path.empty()) continue;
            std::string out = outdir + path;
            MakeParents(out);  // before the clock: the robot's own work, not the fetcher's
            runs.push_back({fetcher, "-o", out, base + path});
        }
    } else {
        return Usage();
    }

    auto start = std::chrono::steady_clock::now();
    int failed = 0;
    for (const auto& args : runs) {
        int rc = RunChild(args);
        if (rc != 0) {
            if (failed < 5) fprintf(stderr, "floor: %s exited with %d\n", args.back().c_str(), rc);
            ++failed;
        }
    }
    printf("objects %zu failed %d ms %.1f\n", runs.size(), failed, MsSince(start));
    return failed ? 1 : 0;
}

#include "tests/common/child.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "platform/console.h"
#include "platform/errors.h"
#include "platform/keyboard.h"
#include "tests/support/fixtures.h"

namespace commontest {

ChildResult RunInChild(const std::string& dir, const std::string& keys,
                       const std::function<void()>& body) {
    // The captured streams live beside the test folder, not in it, so that
    // listings of the folder see only what the code made.
    std::string base = dir + ".child";
    std::string keysName = base + ".keys", outName = base + ".out", errName = base + ".err";
    testsupport::WriteFile(keysName, keys);
    // Output still buffered in this process must not come out twice.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        int in = open(keysName.c_str(), O_RDONLY);
        int out = open(outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(250);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        con::Init();
        kbd::Init();
        body();
        platform::Exit(0);
    }
    ChildResult result;
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = testsupport::ReadFile(outName);
    result.err = testsupport::ReadFile(errName);
    unlink(keysName.c_str());
    unlink(outName.c_str());
    unlink(errName.c_str());
    return result;
}

}  // namespace commontest

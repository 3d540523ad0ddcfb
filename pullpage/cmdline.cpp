#include "pullpage/cmdline.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace pullpage {

const char kUsageLine[] = "usage: pullpage [--timeout SECONDS] -o FILE URL\n";

const char kHelpText[] =
    "usage: pullpage [--timeout SECONDS] -o FILE URL\n"
    "Fetches URL (http or https, following up to 10 redirects) into FILE.\n"
    "FILE is written only when the whole body arrived with a 2xx status.\n"
    "\n"
    "  -o FILE            where the body goes\n"
    "  --timeout SECONDS  limit for the whole transfer (default 300)\n"
    "  -h, --help         this text\n"
    "  --version          the version\n"
    "\n"
    "Exit code: 0 success, 2 usage, 22 HTTP status 400 or above,\n"
    "otherwise the transfer library's error number.\n";

namespace {

bool ParseSeconds(const char* text, long& seconds) {
    if (!text || !*text) return false;
    char* end = nullptr;
    errno = 0;
    long value = strtol(text, &end, 10);
    if (*end != '\0' || errno != 0 || value < 1 || value > 86400 * 365) return false;
    for (const char* p = text; *p; ++p)
        if (*p < '0' || *p > '9') return false;
    seconds = value;
    return true;
}

}  // namespace

Options ParseCommandLine(int argc, char** argv) {
    Options options;
    Options usage;  // what a bad command line gives
    bool haveFile = false, haveUrl = false, optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        bool isOption = !optionsEnded && arg[0] == '-' && arg[1] != '\0';
        if (!isOption) {
            if (haveUrl) return usage;
            options.url = arg;
            haveUrl = true;
        } else if (strcmp(arg, "--") == 0) {
            optionsEnded = true;
        } else if (strcmp(arg, "-h") == 0 || strcmp(arg, "--help") == 0) {
            options.action = Action::Help;
            return options;
        } else if (strcmp(arg, "--version") == 0) {
            options.action = Action::Version;
            return options;
        } else if (strcmp(arg, "-o") == 0) {
            if (i + 1 >= argc || haveFile || argv[i + 1][0] == '\0') return usage;
            options.file = argv[++i];
            haveFile = true;
        } else if (strcmp(arg, "--timeout") == 0) {
            if (i + 1 >= argc || !ParseSeconds(argv[++i], options.timeoutSeconds)) return usage;
        } else if (strncmp(arg, "--timeout=", 10) == 0) {
            if (!ParseSeconds(arg + 10, options.timeoutSeconds)) return usage;
        } else {
            return usage;
        }
    }
    if (!haveFile || !haveUrl) return usage;
    options.action = Action::Fetch;
    return options;
}

}  // namespace pullpage

#include "pullpage/cmdline.h"

#include <getopt.h>

#include <charconv>
#include <cstring>
#include <string_view>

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

constexpr long kMaxSeconds = 86400L * 365;

enum LongOnly { kTimeout = 256, kVersion };

const option kLongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {"timeout", required_argument, nullptr, kTimeout},
    {nullptr, 0, nullptr, 0},
};

// Digits only, 1 second up to a year.
bool ParseSeconds(std::string_view text, long& seconds) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return false;
    }
    long value = 0;
    auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (err != std::errc() || end != text.data() + text.size()) return false;
    if (value < 1 || value > kMaxSeconds) return false;
    seconds = value;
    return true;
}

// The option parser would also take "-oFILE", "-hx" and abbreviations such
// as "--ver"; the fetcher takes each option only as written in its usage,
// with its value as the next argument or, for --timeout, after "=".
bool WrittenInFull(std::string_view arg, int option) {
    switch (option) {
        case 'h':
            return arg == "-h" || arg == "--help";
        case 'o':
            return arg == "-o";
        case kVersion:
            return arg == "--version";
        case kTimeout:
            return arg == "--timeout" || arg.starts_with("--timeout=");
        default:
            return false;
    }
}

}  // namespace

Options ParseCommandLine(int argc, char** argv) {
    Options options;
    const Options usage;  // what a bad command line gives
    bool haveFile = false, haveUrl = false;
    // Options and the URL are taken strictly left to right ("+": no
    // reordering), so that a second URL before "--help" is still an error.
    opterr = 0;
    optind = 0;  // a fresh start, also for a second call
    for (;;) {
        const int before = optind == 0 ? 1 : optind;
        const int c = getopt_long(argc, argv, "+:ho:", kLongOptions, nullptr);
        if (c == -1) {
            if (optind >= argc) break;
            // "--" ends the options: everything after it is the URL.
            const bool optionsEnded = optind > before;
            int i = optind;
            for (; i < argc; ++i) {
                if (haveUrl) return usage;
                options.url = argv[i];
                haveUrl = true;
                if (!optionsEnded) break;
            }
            if (optionsEnded) break;
            optind = i + 1;
            continue;
        }
        if (!WrittenInFull(argv[before], c)) return usage;
        switch (c) {
            case 'h':
                options.action = Action::Help;
                return options;
            case kVersion:
                options.action = Action::Version;
                return options;
            case 'o':
                if (haveFile || *optarg == '\0') return usage;
                options.file = optarg;
                haveFile = true;
                break;
            case kTimeout:
                if (!ParseSeconds(optarg, options.timeoutSeconds)) return usage;
                break;
            default:  // unknown, or a value missing
                return usage;
        }
    }
    if (!haveFile || !haveUrl) return usage;
    options.action = Action::Fetch;
    return options;
}

}  // namespace pullpage

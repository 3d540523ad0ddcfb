/*
 * Turns argv into an Options value in one pass, with getopt_long splitting the arguments and
 * stricter checks on top. An option is first held against its exact spelling, then any value it
 * carries is checked and stored; a plain argument becomes the URL. The first thing wrong abandons
 * the pass and gives back a default Options, whose action is Usage. The position lives in getopt's
 * global optind, which the loop also moves itself, so two threads must not parse at once.
 */
#include "pullpage/cmdline.h"

#include <getopt.h>

#include <charconv>
#include <cstring>
#include <string_view>

#include "platform/longoptions.h"
#include "pullpage/transfer.h"

namespace pullpage {

const char kUsageLine[] =
    "usage: pullpage [--timeout SECONDS] [--idle-timeout SECONDS] [--retries N]\n"
    "                [--max-size BYTES] [--report FILE] [--if-modified-since DATE]\n"
    "                [--if-none-match ETAG] -o FILE URL\n";

const char kHelpText[] =
    "usage: pullpage [--timeout SECONDS] [--idle-timeout SECONDS] [--retries N]\n"
    "                [--max-size BYTES] [--report FILE] [--if-modified-since DATE]\n"
    "                [--if-none-match ETAG] -o FILE URL\n"
    "Fetches URL (http or https, following up to 10 redirects on the same\n"
    "server) into FILE. FILE is written only when the whole body arrived with\n"
    "a 2xx status.\n"
    "\n"
    "  -o FILE                 where the body goes\n"
    "  --timeout SECONDS       limit for the whole transfer (default 300)\n"
    "  --idle-timeout SECONDS  limit for the connection set-up and for the time\n"
    "                          without a byte received (default 20 and 60)\n"
    "  --retries N             tries again up to N times after a passing failure\n"
    "  --max-size BYTES        fetches nothing larger (k, M or G after the number)\n"
    "  --report FILE           writes status, type, final URL and headers to FILE\n"
    "  --if-modified-since DATE  asks for the body only when it changed after DATE\n"
    "                          (an HTTP date, best the server's own Last-Modified)\n"
    "  --if-none-match ETAG    asks for the body only when its entity tag is not ETAG\n"
    "  -h, --help              this text\n"
    "  --version               the version\n"
    "\n"
    "Exit code: 0 success, 2 usage, 22 other HTTP status 400 or above,\n"
    "23 cannot write, 100 not found or gone (404, 410), 101 try later (408,\n"
    "429, 500, 502, 503, 504), 102 larger than --max-size, 103 redirected to\n"
    "another server, 104 not modified (FILE left as it was), 112 disk full,\n"
    "otherwise the transfer library's error number (7 cannot connect,\n"
    "28 time-out).\n";

namespace {

constexpr long kMaxSeconds = 86400L * 365;

// Values start at 256, above every character code, so they cannot collide with 'h', 'o' or
// getopt's '?' and ':'. A new long option needs an entry here, a row in kLongOptions and a case in
// both WrittenInFull and ParseCommandLine; lacking either case it is answered as a usage error.
enum LongOnly {
    kTimeout = 256,
    kVersion,
    kIdleTimeout,
    kRetries,
    kMaxSize,
    kReport,
    kIfModifiedSince,
    kIfNoneMatch
};

constexpr long long kMaxRetries = 100;

// The null flag pointers make getopt_long return the last column. The row of zeros ends the table
// and has to stay last.
const option kLongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {"timeout", required_argument, nullptr, kTimeout},
    {"idle-timeout", required_argument, nullptr, kIdleTimeout},
    {"retries", required_argument, nullptr, kRetries},
    {"max-size", required_argument, nullptr, kMaxSize},
    {"report", required_argument, nullptr, kReport},
    {"if-modified-since", required_argument, nullptr, kIfModifiedSince},
    {"if-none-match", required_argument, nullptr, kIfNoneMatch},
    {nullptr, 0, nullptr, 0},
};

// Digits only, 1 second up to a year.
bool ParseSeconds(std::string_view text, long& seconds) {
    // from_chars would accept a leading minus sign, so anything but digits is turned away first.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return false;
    }
    long value = 0;
    auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (err != std::errc() || end != text.data() + text.size()) return false;
    // Zero is refused, so an idleSeconds of 0 in Options can only mean that the option was not
    // given. 31536000 still passes, 31536001 does not.
    if (value < 1 || value > kMaxSeconds) return false;
    seconds = value;
    return true;
}

// Digits only, up to `most`.
bool ParseCount(std::string_view text, long long most, long long& count) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    long long value = 0;
    auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Unlike ParseSeconds this lets 0 through: with a limit of 100, "0" and "100" pass, while
    // "101" fails and leaves count as it was.
    if (err != std::errc() || end != text.data() + text.size() || value > most) return false;
    count = value;
    return true;
}

bool WithValue(std::string_view arg, std::string_view name) {
    // For the name "--timeout", "--timeout" and "--timeout=5" match, "--time" and "--timeouts=5"
    // do not. "--timeout=" matches too; its empty value is refused later by ParseSeconds.
    return arg == name || (arg.starts_with(name) && arg.substr(name.size()).starts_with("="));
}

// The option parser would also take "-oFILE", "-hx" and abbreviations such
// as "--ver"; the fetcher takes each option only as written in its usage,
// with its value as the next argument or, for the long ones, after "=".
bool WrittenInFull(std::string_view arg, int option) {
    switch (option) {
        case 'h':
            return arg == "-h" || arg == "--help";
        case 'o':
            return arg == "-o";
        case kVersion:
            return arg == "--version";
        case kTimeout:
            return WithValue(arg, "--timeout");
        case kIdleTimeout:
            return WithValue(arg, "--idle-timeout");
        case kRetries:
            return WithValue(arg, "--retries");
        case kMaxSize:
            return WithValue(arg, "--max-size");
        case kReport:
            return WithValue(arg, "--report");
        case kIfModifiedSince:
            return WithValue(arg, "--if-modified-since");
        case kIfNoneMatch:
            return WithValue(arg, "--if-none-match");
        // getopt's '?' for an unknown option and ':' for a missing value end up here, so the
        // caller answers usage before it looks at optarg.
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
        // getopt_long moves optind past what it read, so the argument's index is noted first. The
        // 0 set above stands for a start at argv[1].
        const int before = optind == 0 ? 1 : optind;
        const int c = getopt_long(argc, argv, "+:ho:", kLongOptions, nullptr);
        if (c == -1) {
            // With arguments left, -1 means a plain argument or "--", and only "--" is stepped
            // over: for "-o f -- URL" before is 3 and optind becomes 4, for "-o f URL" both are 3.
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
            // getopt stopped on the URL without passing it; left there, the next round would meet
            // the same argument and count it as a second URL.
            optind = i + 1;
            continue;
        }
        // A cluster such as "-hx" would leave optind on the same argument, but it is refused here,
        // so each round starts on a new one.
        if (!WrittenInFull(argv[before], c)) return usage;
        switch (c) {
            case 'h':
                options.action = Action::Help;
                // Nothing further is read and neither FILE nor URL is required: "--help --bogus"
                // gives the help, "--bogus --help" is a usage error.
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
            case kIdleTimeout:
                if (!ParseSeconds(optarg, options.idleSeconds)) return usage;
                break;
            case kRetries: {
                long long n = 0;
                if (!ParseCount(optarg, kMaxRetries, n)) return usage;
                options.retries = static_cast<int>(n);
                break;
            }
            case kMaxSize:
                if (!platform::ParseByteSize(optarg, options.maxSize)) return usage;
                break;
            case kReport:
                // An empty report name in Options means no report, so it cannot be accepted as a
                // value.
                if (*optarg == '\0') return usage;
                options.report = optarg;
                break;
            case kIfModifiedSince:
                if (!IsHttpDate(optarg)) return usage;
                options.ifModifiedSince = optarg;
                break;
            case kIfNoneMatch:
                if (!FitsHeader(optarg)) return usage;
                options.ifNoneMatch = optarg;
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

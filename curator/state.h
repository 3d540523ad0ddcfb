// The state of one curator session: the settings, the site file and its
// buffer, and the database pair the dialogs, views and repairs work on.
// The program's main function owns it and hands it, or the part a module
// uses, to each module. Records, entry numbers and keys are no part of it:
// every operation keeps its own and hands back what its caller needs.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "common/siteconfig.h"
#include "curator/database.h"
#include "platform/errors.h"
#include "platform/lifecycle.h"
#include "platform/version.h"

namespace curator {

constexpr const char* kVersion = platform::kCuratorVersion;

struct RunState {
    std::string PATH = ".";
    std::string siteFileName = common::kSiteFileName;
    common::SiteConfig currentSite;
    // The server typed in the database menu, which named the pair.
    std::string serverName;
    DatabasePair pair;
};

// How a session ends: the exit code, handed up from the dialog where the
// user chose the end (or the command line that cannot be carried out, a
// signal, the end of keyboard input, a file that failed) to the program's
// main function, which closes the files, makes the run-time error report
// of a failure and exits once.
struct End {
    explicit End(int exitCode, platform::RuntimeFailure failed = {})
        : code(exitCode), failure(std::move(failed)) {}
    int code;
    platform::RuntimeFailure failure;
};

// The end of a file that failed.
inline End Ended(const platform::RuntimeFailure& failure) { return End{failure.code, failure}; }

// The end that a dialog met instead of its key or line: a signal or the
// end of keyboard input (platform's lifecycle.h).
inline End Interrupted() { return End{platform::EndAsked()}; }

// The end of the session when one is due after a step that works on the
// pair: its failure, or a signal noticed meanwhile.
inline std::optional<End> EndDue(const DatabasePair& db) {
    if (Failed(db)) return Ended(db.failure);
    if (platform::EndAsked() != 0) return Interrupted();
    return std::nullopt;
}

}  // namespace curator

// One transfer: URL into FILE through a temporary file beside FILE, so that
// FILE only ever appears complete and only for a 2xx answer.
#pragma once

#include "pullpage/cmdline.h"

namespace pullpage {

// Exit codes beside the transfer library's own error numbers.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;
constexpr int kExitHttpError = 22;   // final status not 2xx
constexpr int kExitWriteError = 23;  // FILE or its temporary file could not be written

// Fetches options.url into options.file and writes the one result line
// (standard output on success, standard error on failure). Returns the
// exit code.
int Fetch(const Options& options);

}  // namespace pullpage

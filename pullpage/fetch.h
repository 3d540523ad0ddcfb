// The fetcher program's one transfer: URL into FILE, its temporary file
// removed also when the program is interrupted.
#pragma once

#include "pullpage/cmdline.h"
#include "pullpage/transfer.h"

namespace pullpage {

// Fetches options.url into options.file and writes the one result line
// (standard output on success, standard error on failure). Returns the
// exit code.
int Fetch(const Options& options);

}  // namespace pullpage

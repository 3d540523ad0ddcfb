// Converting the mirror's pages and stylesheets in place at the end of a
// run with CONVERT on (the conversion itself: convert.h). The server's copy
// of a converted file is kept under LocalPath/#server, so every conversion
// starts from what the server sent.
#pragma once

#include <string>

#include "trawler/convert.h"
#include "trawler/references.h"
#include "trawler/state.h"

namespace trawler {

// Where the server's copy of the mirror file at `place` is kept.
std::string ServerCopyFile(const std::string& localPath, const LocalPlace& place);

// The file to read for what the server sent for the mirror file at
// `place`: its server's copy when the mirror file is a conversion of it,
// else the mirror file.
std::string ReadableCopy(const std::string& localPath, const LocalPlace& place);

// Noted during the crawl, converted at the end of the run: a page or
// stylesheet that stands in the mirror (or is about to be placed), with the
// address its relative references start from.
void NoteConvertible(Run& run, const std::string& path, const std::string& base, Convertible kind);

// Converts the page or stylesheet of reference path `path` that stands in
// the mirror, its relative references read against `base`: its server's
// copy kept first (taken from the mirror file when that is no conversion of
// it), then the conversion of that copy renamed onto the mirror file. True
// when the mirror file was written anew; a file that cannot be converted
// stays as it is.
bool ConvertFile(const std::string& localPath, const std::string& path, const std::string& base,
                 Convertible kind, const MirrorView& mirror);

// The view of a site on the mirror under `localPath`, its objects
// addressed from `origin`.
MirrorView RunMirrorView(const std::string& localPath, const std::string& origin,
                         const std::string& server);

// The end of a run with CONVERT on: every noted file converted, the count
// written to the log.
void ConvertRunMirror(Run& run);

}  // namespace trawler

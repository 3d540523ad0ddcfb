// The programs' versions, each written here and nowhere else.
//
// The tool set's version is the one the stamper and the fetcher report (and
// the fetcher sends as its agent name); the build reads it from this file
// as the project's version. The robot and the utility carry versions of
// their own.
#pragma once

namespace platform {

inline constexpr char kToolsVersion[] = "0.75";
inline constexpr char kTrawlerVersion[] = "0.75 early Beta";
inline constexpr char kCuratorVersion[] = "0.82 Alpha";

}  // namespace platform

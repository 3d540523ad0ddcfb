// The fuzz targets drive modules that also report on the console; their
// lines go to /dev/null so that the fuzzer's own output stays readable.
#pragma once

#include <fcntl.h>
#include <unistd.h>

namespace fuzz {

inline void Quiet() {
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDOUT_FILENO);
}

}  // namespace fuzz

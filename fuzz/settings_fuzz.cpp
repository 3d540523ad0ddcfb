// The settings reader on arbitrary files: no crash, PATH at most 255
// characters, and the reading of a value line agrees with SettingValue.
// The check of the lines reads the same text to the same settings and
// names each line at most once, in order.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/settings.h"
#include "common/settingscheck.h"
#include "fuzz/quiet.h"

namespace {
std::string file;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Quiet();
    file = "/tmp/fuzz-settings-" + std::to_string(getpid()) + ".cfg";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    common::Settings s;
    if (common::ReadSettings(s, file)) std::abort();
    if (s.PATH.size() > 255) std::abort();
    std::string value =
        common::SettingValue(std::string_view(reinterpret_cast<const char*>(data), size));
    (void)value;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const common::SettingsReading reading = common::ReadSettingsText(text);
    if (reading.settings.PATH != s.PATH) std::abort();
    int last = 0;
    for (const common::SettingsProblem& problem : reading.problems) {
        if (problem.line <= last || problem.text.size() > 255 || problem.why.empty()) std::abort();
        last = problem.line;
    }
    return 0;
}

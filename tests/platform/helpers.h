// Helper programs built into the platform test program (see helpers.cpp).
#pragma once

#include <string>

// The environment variable that names the helper to run.
constexpr const char* kHelperVariable = "PLATFORM_TEST_HELPER";

// The test program's own path, to start it again as a helper.
std::string TestProgramPath();

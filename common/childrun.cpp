// The two halves of ExecProgram, for callers that hold a lock while the
// child runs.
#include <string>

#include "common/routines.h"
#include "platform/console.h"

namespace common {

platform::ExecResult RunProgramInWindow(const std::string& program,
                                        const std::vector<std::string>& args) {
    return platform::RunProgram(program, args, [](std::string_view line) { con::WriteLn(line); });
}

void ReportExecFailure(const platform::ExecResult& result) {
    if (result.error == 0) return;
    con::WriteLn("DosExecPgm error: return code = " + std::to_string(result.error));
    WaitKey();
}

}  // namespace common

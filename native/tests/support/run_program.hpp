#pragma once

#include <string>
#include <vector>

namespace zorvia::testing {

struct ProgramRun {
    int exit_code = -1; // -1 when it could not start or did not exit normally
    std::string output; // standard output and standard error together
};

// Runs a program found on PATH with `arguments` (the first is the program), with standard input
// from /dev/null, and waits for it.
ProgramRun run_program(const std::vector<std::string>& arguments);

} // namespace zorvia::testing

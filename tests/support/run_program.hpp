#pragma once

#include <map>
#include <string>
#include <vector>

namespace morvex::test {

struct ProgramRun {
    int exit_code = -1;  // -1 when the program did not exit normally (a signal)
    int signal = 0;
    std::string out;
    std::string err;
};

// Runs a program with arguments and extra environment variables (an empty
// value unsets the variable), capturing both output streams.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env = {});

}  // namespace morvex::test

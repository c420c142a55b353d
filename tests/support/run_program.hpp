#pragma once

#include <sys/types.h>

#include <filesystem>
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

// Starts a program without waiting for it, with the same environment rule;
// its input is /dev/null and both output streams are appended to `log`.
// Descriptors without close-on-exec are inherited. -1 when it cannot start.
pid_t start_program(const std::string& program, const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env, const std::filesystem::path& log);

}  // namespace morvex::test

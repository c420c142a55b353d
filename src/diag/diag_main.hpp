#pragma once

namespace morvex {

// The `diag` program: loads one file, prints its report, checks it and
// returns the process exit code.
int diag_main(int argc, char** argv);

}  // namespace morvex

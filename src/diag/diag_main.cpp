#include "diag/diag_main.hpp"

#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "diag/report.hpp"
#include "loading/load.hpp"
#include "platform/env.hpp"
#include "platform/logging.hpp"

namespace morvex {
namespace {

enum ExitCode : int {
    kOk = 0,
    kNotLoaded = 1,
    kUsage = 2,
    kUnmeshedFaces = 3,
    kVolumeOff = 4,
};

// A meshed volume more than this many percent off the exact one fails.
constexpr double kVolumeTolerancePercent = 5.0;

void print_err(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void print_out(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

int diag_main(int argc, char** argv) {
    init_logging(LogClock::Seconds);

    // Set before anything else runs so that no thread reads the environment
    // while it changes.
    if (!set_env("MORVEX_CHECK_VOLUME", "1") || !set_env("MORVEX_NO_CACHE", "1")) {
        print_err("cannot set up the environment\n");
        return kNotLoaded;
    }

    if (argc < 2) {
        print_err("usage: diag <file.step>\n");
        return kUsage;
    }
    const std::string path_arg = argv[1];

    auto loaded = load(path_arg);
    if (!loaded) {
        print_err(fmt::format("{}: {}\n", path_arg, loaded.error()));
        return kNotLoaded;
    }
    const LoadedModel& model = *loaded;
    print_out(format_report(model));

    if (model.report.unmeshed_faces > 0) {
        print_err(fmt::format("\n{} faces could not be meshed and are missing from the model\n",
                              model.report.unmeshed_faces));
        return kUnmeshedFaces;
    }
    if (const auto error = volume_error_percent(model); error && *error > kVolumeTolerancePercent) {
        print_err(
            "\nthe meshed volume is too far from the exact one: the mesh has holes or faces "
            "pointing the wrong way\n");
        return kVolumeOff;
    }
    return kOk;
}

}  // namespace morvex

#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morvex {

// One entry of the dialog's file-type list: a name and extensions without the dot.
struct DialogFilter {
    std::string name;
    std::vector<std::string> extensions;

    bool operator==(const DialogFilter&) const = default;
};

// A file-name pattern for an extension that ignores letter case: "step" gives
// "*.[sS][tT][eE][pP]" (the toolkit's own patterns are case-sensitive).
std::string case_blind_pattern(std::string_view extension);

// Shows the system's file-open dialog for one file, with the filters in the
// given order (the first one selected), no title and no starting folder, and
// waits until the user closes it. None when the user cancels, or when no
// dialog can be shown (no display); that case is logged once.
// Main thread only: the dialog runs its own event loop meanwhile.
std::optional<std::filesystem::path> choose_file_to_open(std::span<const DialogFilter> filters);

// Whether the dialog lists a file of this name under the filter, by the
// toolkit's own matching. Needs no display.
bool filter_accepts(const DialogFilter& filter, std::string_view file_name);

}  // namespace morvex

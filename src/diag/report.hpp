#pragma once

#include <optional>
#include <string>

#include "model/loaded_model.hpp"

namespace morvex {

// The signed volume enclosed by every part's faces, each face split into fan
// triangles (c0, c(i-1), c(i)).
double meshed_volume(const LoadedModel& model);

// 100 × |V − M| / |M|, or none when there is no exact volume worth comparing.
std::optional<double> volume_error_percent(const LoadedModel& model);

// The report `diag` prints on standard output, every line ending in "\n".
std::string format_report(const LoadedModel& model);

}  // namespace morvex

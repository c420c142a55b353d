#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "model/geometry.hpp"
#include "model/loaded_model.hpp"

namespace morvex {

// The four standard views, in the order `diag` renders them. The directions
// point from the target towards the eye and are not normalised.
struct SnapshotView {
    std::string_view name;
    Vec3 direction;
};
inline constexpr std::array<SnapshotView, 4> kSnapshotViews = {{
    {"standard", {0.7, 0.5, 0.7}},
    {"below", {0.7, -0.6, 0.7}},
    {"front", {0.0, 0.0, 1.0}},
    {"left", {-1.0, 0.0, 0.0}},
}};

// Why a snapshot has no result. `fatal` marks a GPU that cannot be used at
// all (no adapter, no device, no read-back): no later snapshot can succeed.
struct SnapshotError {
    std::string message;
    bool fatal = false;
};

// The share of pixels whose red, green and blue differ from the background
// (38, 38, 46) by more than 12 in sum; 0 for fewer than 4 bytes.
double frame_coverage(std::span<const std::uint8_t> rgba);

// Renders one view of the model off-screen on a device of its own, writes it
// as a PNG file and returns the share of the frame it covers. The size, the
// camera target, the direction, the sample count, the edges and a timing run
// can be changed through MORVEX_SNAPSHOT_SIZE, MORVEX_ZOOM, MORVEX_VIEW_DIR,
// MORVEX_MSAA, MORVEX_SNAPSHOT_EDGES and MORVEX_BENCH.
std::expected<double, SnapshotError> render_snapshot(const LoadedModel& model,
                                                     const std::filesystem::path& output,
                                                     std::size_t view, bool culled,
                                                     std::uint32_t default_width,
                                                     std::uint32_t default_height);

// Image size after the environment and the row rule: the width rounded down to
// a multiple of 64 (at least 64), the height at least 1.
std::pair<std::uint32_t, std::uint32_t> snapshot_size(std::uint32_t default_width,
                                                      std::uint32_t default_height);

// 1 or 4 from MORVEX_MSAA; 4 for every other value.
std::uint32_t snapshot_sample_count();

}  // namespace morvex

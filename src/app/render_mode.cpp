#include "app/render_mode.hpp"

#include <array>

namespace morvex {
namespace {

struct ModeRow {
    RenderModeLook look;
    std::string_view label;
    std::string_view log_name;
};

// faces drawn, flat, edges, silhouettes, light background forced
constexpr std::array<ModeRow, kRenderModeCount> kModes{{
    {{true, false, false, false, false}, "Gouraud", "gouraud"},
    {{true, false, true, false, false}, "Gouraud + arêtes", "gouraud and edges"},
    {{true, true, true, true, false}, "Arêtes", "edges"},
    {{false, false, true, true, false}, "Arêtes + arêtes cachées", "edges and hidden edges"},
    {{true, true, true, true, true}, "Croquis", "sketch"},
}};

const ModeRow& row(RenderMode mode) { return kModes[static_cast<std::size_t>(mode)]; }

}  // namespace

RenderMode render_mode_from_index(std::uint64_t index) {
    return static_cast<RenderMode>(index > 4 ? 4 : index);
}

RenderMode next_render_mode(RenderMode mode) {
    return static_cast<RenderMode>((static_cast<int>(mode) + 1) % kRenderModeCount);
}

RenderModeLook render_mode_look(RenderMode mode) { return row(mode).look; }
std::string_view render_mode_label(RenderMode mode) { return row(mode).label; }
std::string_view render_mode_log_name(RenderMode mode) { return row(mode).log_name; }

Rgb view_background(RenderMode mode, std::uint64_t background_setting) {
    if (mode == RenderMode::Sketch || background_setting != 0) return kLightBackground;
    return kDarkBackground;
}

Rgb edge_line_colour(RenderMode mode, std::uint64_t background_setting) {
    constexpr Rgb dark_lines{0.011, 0.011, 0.015};
    if (background_setting != 0 || mode == RenderMode::Sketch) return dark_lines;
    if (mode == RenderMode::Edges || mode == RenderMode::EdgesHidden) return {0.85, 0.87, 0.92};
    return {0.05, 0.05, 0.07};
}

}  // namespace morvex

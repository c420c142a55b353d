#pragma once

// The five looks of the 3D view and what each of them draws.

#include <cstdint>
#include <string_view>

#include "model/colour.hpp"

namespace morvex {

enum class RenderMode : std::uint8_t { Gouraud = 0, GouraudEdges = 1, Edges = 2, EdgesHidden = 3, Sketch = 4 };

inline constexpr int kRenderModeCount = 5;

// A wider index is capped at the last mode.
RenderMode render_mode_from_index(std::uint64_t index);
// 0 → 1 → 2 → 3 → 4 → 0.
RenderMode next_render_mode(RenderMode mode);

struct RenderModeLook {
    bool faces_drawn = true;
    // Faces drawn unlit in the background colour, so that they hide what is behind them.
    bool faces_flat = false;
    bool edges_drawn = false;
    bool silhouettes = false;
    bool light_background_forced = false;
};
RenderModeLook render_mode_look(RenderMode mode);

// "Gouraud", "Gouraud + arêtes", ... as the interface shows them.
std::string_view render_mode_label(RenderMode mode);
// "gouraud", "gouraud and edges", ... as the log writes them.
std::string_view render_mode_log_name(RenderMode mode);

inline constexpr Rgb kDarkBackground{0.15, 0.15, 0.18};
inline constexpr Rgb kLightBackground{0.93, 0.92, 0.89};

// The view's background: light when the setting is not 0, and always in Sketch.
Rgb view_background(RenderMode mode, std::uint64_t background_setting);
// The colour of feature edges and silhouettes for the mode and the background setting.
Rgb edge_line_colour(RenderMode mode, std::uint64_t background_setting);

}  // namespace morvex

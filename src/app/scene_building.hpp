#pragma once

// Putting things into the 3D scene and giving them the look of the render mode.

#include <optional>
#include <span>
#include <string>

#include "app/viewer_state.hpp"
#include "model/mesh_data.hpp"

namespace morvex {

// One shaded body, or two when the part is drawn from both sides (the second
// one reversed), appended to `bodies`.
void add_body(ViewerState& state, const MeshData& mesh, Rgb colour, bool two_sided);
// One line object of every polyline; none for an empty list. The index is
// into `edge_objects`.
std::optional<std::size_t> add_edges(ViewerState& state, std::span<const Polyline> polylines);
// Adds the six line objects of the orientation gizmo (then place_gizmo).
void add_gizmo(ViewerState& state);
// Empties the scene of everything but the gizmo, and the model's lists.
void clear_model(ViewerState& state);
// Background, materials, line colours and visibility for the render mode.
void apply_aspect(ViewerState& state);
// The window title for what is loading, else for what is loaded.
std::string viewer_title(const ViewerState& state);
void update_title(ViewerState& state);

}  // namespace morvex

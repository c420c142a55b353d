#pragma once

// The orientation gizmo in its own unit coordinates: per axis a segment from
// the origin and a letter drawn in the plane z = 0.

#include <array>
#include <vector>

#include "model/loaded_model.hpp"

namespace morvex {

// Axis 0 is X, 1 is Y, any other value Z.
std::vector<Polyline> axis_segment(int axis);
std::vector<Polyline> letter_strokes(int axis);

// Red, green, blue with alpha, for X, Y, Z.
inline constexpr std::array<std::array<double, 4>, 3> kAxisColours{{
    {0.793, 0.047, 0.047, 1.0},
    {0.099, 0.699, 0.099, 1.0},
    {0.133, 0.268, 0.893, 1.0},
}};

}  // namespace morvex

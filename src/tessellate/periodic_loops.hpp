#pragma once

#include <vector>

#include "tessellate/boundary_projection.hpp"

namespace morvex::tessellate {

// A band round a periodic surface (a cylinder between two circles) is
// bounded by two loops that each wind once round the period and enclose
// nothing on their own. Two such loops of opposite windings are joined
// into one polygon: the first loop over its whole turn, a cut along the
// seam to the second, the second over its whole turn, and the cut back.
// Loops that wind round neither direction are left as they are.
void join_winding_loops(const SurfaceSeams& seams, std::vector<ProjectedLoop>& loops);

// Between two poles a loop may cross to either side of the pole's line: the
// surface does not tell a jump of half a turn one way from the other. The
// loop runs counter-clockwise about the face's normal, so the side whose
// signed area has the sign of the face's sense (positive when the face
// follows its surface) is the face; the part of the loop between its first
// two poles is moved by a whole period when that makes it so. A loop with
// one pole that winds once round (up a seam to the pole and down the same
// seam) has the part after its pole moved back by that turn, so that it
// comes down on the seam's other side.
void choose_pole_sides(const geom::Surface& surface, const SurfaceSeams& seams, bool same_sense,
                       std::vector<ProjectedLoop>& loops);

}  // namespace morvex::tessellate

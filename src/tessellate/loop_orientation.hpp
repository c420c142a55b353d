#pragma once

#include <vector>

#include "tessellate/boundary_projection.hpp"
#include "tessellate/parameter_polygons.hpp"

namespace morvex::tessellate {

// On a periodic surface each loop is projected on its own and may land a
// whole period away from the others (a hole found in the first period
// while the outer loop runs across the seam into the second). Every loop
// but the widest is moved by whole periods so that the centre of its
// parameter box lies within half a period of the widest loop's.
void align_loops_to_periods(const SurfaceSeams& seams, std::vector<ProjectedLoop>& loops);

// The loop's parameters, in order.
ParamPolygon polygon_of(const ProjectedLoop& loop);

// Turns outer boundaries counter-clockwise and holes clockwise in parameter
// space, in place. A loop's depth is the number of other loops that hold
// its first point (even-odd rule): even depth is an outer boundary, odd a
// hole. All depths are taken before any loop is reversed.
void orient_loops(std::vector<ProjectedLoop>& loops);

}  // namespace morvex::tessellate

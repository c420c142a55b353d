#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "kernel/geom/curve.hpp"
#include "kernel/geom/surface.hpp"
#include "model/geometry.hpp"
#include "model/mesh_data.hpp"

namespace morvex::topo {

// A converted shell: the topology of one STEP shell with its geometry
// decoded, in plain values, so that meshing and tessellation can share it
// read-only across threads. Indices point into the shell's own lists.

// One use of an edge by a loop: `forward` is true when the loop runs along
// the edge in the edge's own direction (its polyline's order once meshed).
struct EdgeUse {
    std::uint32_t edge = 0;
    bool forward = true;
};

// A boundary loop of a face, its edges in the loop's order, running
// counter-clockwise about the face's normal (the surface's normal when the
// face's `same_sense` is true). A loop that is a single vertex (a cone's
// apex, a sphere's pole) holds no edge use.
struct Loop {
    std::vector<EdgeUse> edges;
    bool outer = false;  // written as the face's outer bound
};

struct Edge {
    std::uint32_t start_vertex = 0;
    std::uint32_t end_vertex = 0;
    // The edge's curve, trimmed to run from the start vertex to the end
    // vertex; none when the file gives no usable curve (the edge is then
    // the straight segment between its vertices). It runs over its own
    // range, from `curve->start` to `curve->end`.
    std::optional<geom::Curve> curve;
};

struct Face {
    geom::Surface surface;
    std::vector<Loop> loops;
    // False for a face whose orientation is reversed against its surface's
    // normal: its mesh is built along the surface and reversed afterwards.
    bool same_sense = true;
    std::uint64_t entity_id = 0;  // 0 when the face was given inline
};

struct Shell {
    std::vector<Vec3> vertices;
    std::vector<Edge> edges;
    std::vector<Face> faces;
};

// A shell meshed at one chordal tolerance: each edge as a polyline from its
// start vertex to its end vertex (shared by the faces on both sides, so the
// faces meet without cracks), and per face a mesh or none when the fast
// path could not mesh it, in the shell's order.
struct MeshedShell {
    std::vector<std::vector<Vec3>> edge_polylines;
    std::vector<std::optional<MeshData>> face_meshes;
};

}  // namespace morvex::topo

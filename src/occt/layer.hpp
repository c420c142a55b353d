#pragma once

// The operations the road needs from OpenCASCADE, in plain types. Faces and
// edges are named by identities that hold for the whole reading: two
// occurrences of the same face (same shape, same placement) share one.
// `mesh_solids` writes to the shapes and `number_faces` to the reading; every
// other call only reads them, so those may run on several threads at once,
// for one solid or for several.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/colour.hpp"
#include "model/geometry.hpp"
#include "model/loaded_model.hpp"
#include "occt/shape_reading.hpp"

namespace morvex::occt {

using FaceId = std::uint32_t;

// The triangles of one solid. Every face has nodes of its own, so a node
// belongs to exactly one face.
struct SolidMesh {
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;             // one per position
    std::vector<std::uint32_t> indices;    // three per triangle
    std::vector<FaceId> triangle_faces;    // one per triangle
    std::unordered_map<FaceId, Rgb> face_colours;  // only faces that have one
};

struct Deflection {
    double linear = 0.0;
    double angular = 0.0;
    bool relative = false;
};

// Installs OpenCASCADE's controllers, message printers and signal handling;
// runs once per process, whichever thread comes first.
void initialise_once();

BoundingBox solid_box(ShapeReading& reading, std::size_t solid);
// Meshes the faces of every solid in one parallel pass of the mesher, so that
// its threads share the whole model's faces instead of waiting between small
// solids. A solid placed several times is given to the mesher once: its
// placements share their faces. `beside`, when given, runs once while the
// mesher builds its model of the shapes on one thread and only reads them:
// work that only reads them too (`solid_edges`, `solid_volume`) may go there,
// on the threads that step leaves idle. Gives the mesher's model, which
// nothing needs any more: its owner may be dropped on another thread,
// beside the calls that read the triangles back.
std::expected<std::shared_ptr<void>, std::string> mesh_solids(ShapeReading& reading, Deflection deflection,
                                                              const std::function<void()>& beside = {});
// Lists every solid's faces and gives each face its identity; runs once,
// before the per-solid calls below. It may run beside `solid_box`, which
// does not read what it writes.
void number_faces(ShapeReading& reading);
// The triangles `mesh_solids` left on one solid's faces, in model
// coordinates, with the node normals it computed; a face's nodes and
// triangles follow those of the faces before it in explorer order.
std::expected<SolidMesh, std::string> solid_mesh(ShapeReading& reading, std::size_t solid);
// Every face occurrence of the solid, in explorer order.
std::vector<FaceId> solid_faces(ShapeReading& reading, std::size_t solid);

// One edge of a solid: how many of the solid's face occurrences it bounds,
// the first two of them, and its polyline by tangential deflection (empty
// when it cannot be discretised).
struct SolidEdge {
    std::uint32_t face_entries = 0;
    FaceId first_face = 0;
    FaceId second_face = 0;
    Polyline polyline;
};
// Every edge of the solid once: its faces' edges in the faces' order, then any
// edge outside every face.
std::vector<SolidEdge> solid_edges(ShapeReading& reading, std::size_t solid, Deflection deflection);
std::optional<double> solid_volume(ShapeReading& reading, std::size_t solid);
// Takes what a STEP reading kept of its reader (the file's model, the
// translation tables and the document), which nothing needs any more: the
// owner may be dropped on another thread, beside any call of this layer.
// Empty for the other formats.
std::shared_ptr<void> take_reader_leftovers(ShapeReading& reading);

}  // namespace morvex::occt

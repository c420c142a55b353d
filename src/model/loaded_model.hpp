#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "model/colour.hpp"
#include "model/geometry.hpp"
#include "model/mesh_data.hpp"

namespace morvex {

using Duration = std::chrono::nanoseconds;

// One stage of a road and the time since the previous stage was pushed.
struct StageTiming {
    std::string key;
    Duration duration{};
};

struct LoadReport {
    std::optional<double> exact_volume;
    std::vector<StageTiming> stages;
    Duration total_time{};
    std::string format_name;
    std::uint64_t shells = 0;
    std::uint64_t faces = 0;
    std::uint64_t triangles = 0;
    std::uint64_t vertices = 0;
    std::uint64_t fast_path_faces = 0;
    std::uint64_t retrimmed_faces = 0;
    std::uint64_t unmeshed_faces = 0;
    std::uint64_t colour_count = 0;
    std::uint64_t smooth_edges = 0;
    std::uint64_t unresolved_styles = 0;
    bool is_assembly = false;
    bool from_cache = false;
};

// The triangles of one colour within one solid (or one part of a soup).
struct ModelPart {
    MeshData mesh;
    Rgb colour = kDefaultGrey;
};

using Polyline = std::vector<Vec3>;

struct ModelSolid {
    std::optional<std::size_t> node;
    std::vector<std::size_t> parts;
    std::size_t edge_start = 0;  // half-open range in edge_polylines
    std::size_t edge_end = 0;
    std::uint64_t faces = 0;
    std::uint64_t triangles = 0;
    std::uint64_t vertices = 0;
    bool closed = false;  // a solid that is not closed is drawn on both sides
};

struct AssemblyNode {
    std::optional<std::size_t> parent;
    std::string name;
    std::uint64_t depth = 0;
};

struct LoadedModel {
    LoadReport report;
    std::string name;
    std::string path;
    std::vector<ModelPart> parts;
    std::vector<Polyline> edge_polylines;
    std::vector<ModelSolid> solids;
    std::vector<AssemblyNode> nodes;
    BoundingBox bounds;
    bool all_closed = false;
};

// A loaded model or one English sentence saying why there is none.
using LoadResult = std::expected<LoadedModel, std::string>;

}  // namespace morvex

#pragma once

// Curves and surfaces of the entity table's records as the kernel's
// geometry, in millimetres and radians.

#include <expected>
#include <string>
#include <string_view>

#include "kernel/entities/entity_table.hpp"
#include "kernel/geom/curve.hpp"
#include "kernel/geom/surface.hpp"
#include "kernel/topo/units.hpp"

namespace morvex::topo {

struct RecordReader {
    const entities::EntityTable& table;
    Units units;

    // A point in millimetres; a direction as written (not normalised).
    std::expected<Vec3, std::string> point(entities::Ref ref) const;
    std::expected<Vec3, std::string> direction(entities::Ref ref) const;
    // A VECTOR in millimetres: its direction scaled to its magnitude; a
    // direction of no length gives `no_direction` as the error.
    std::expected<Vec3, std::string> vector(entities::Ref ref, std::string_view no_direction) const;
    std::expected<geom::Frame, std::string> frame(entities::Ref ref) const;
    // A 3D curve: lines, conics, B-splines, polylines, trimmed curves and
    // surface curves (their 3D curve); a curve known only in a surface's
    // parameters, or a composite curve, is an error.
    std::expected<geom::Curve, std::string> curve(entities::Ref ref) const;
    std::expected<geom::Surface, std::string> surface(entities::Ref ref) const;
};

}  // namespace morvex::topo

#pragma once

#include <array>
#include <optional>

#include "model/geometry.hpp"

namespace morvex {

// 4 × 4 matrix of doubles, column-major: m[column][row].
struct Mat4 {
    std::array<std::array<double, 4>, 4> m{};

    static Mat4 identity();
    static Mat4 translation(Vec3 t);
    static Mat4 scale(double s);
    // Right-handed rotation by `angle` radians about the unit axis n.
    static Mat4 rotation(Vec3 n, double angle);
    // A camera matrix: columns right, up, back and eye.
    static Mat4 from_columns(Vec3 c0, Vec3 c1, Vec3 c2, Vec3 position);

    Vec3 column(int c) const { return {m[c][0], m[c][1], m[c][2]}; }
    friend Mat4 operator*(const Mat4& a, const Mat4& b);
    friend bool operator==(const Mat4&, const Mat4&) = default;
};

enum class ProjectionKind { Perspective, Orthographic };

struct ClipDistances {
    double near_distance = 0.01;
    double far_distance = 1000.0;
};

// Near and far planes that hold the whole model box seen from the eye.
ClipDistances clipping_distances(const BoundingBox& model_box, Vec3 eye);

// Projection matrices for the aspect 1 (the renderer applies the view's aspect).
Mat4 perspective_matrix(double fovy, ClipDistances clip);
Mat4 orthographic_matrix(double extent, ClipDistances clip);

struct Light {
    Vec3 position;
    Vec3 colour;
    int type = 0;  // 0 a point light, 1 a light from a fixed direction
};

// The three lights that follow the camera; k scales their distance.
std::array<Light, 3> make_lights(const Mat4& camera, double k);

// Where the view looks after a fit: the pivot, the orthographic height and the camera.
struct FittedView {
    Vec3 centre;
    double extent = 1.0;
    Mat4 camera;
};

// Frames the box from the fixed oblique direction; none for an empty box.
std::optional<FittedView> fit_box(const BoundingBox& model_box);

// Orbit about the pivot for a cursor move of (dx, dy) pixels; none when the
// move gives no rotation axis.
std::optional<Mat4> orbit_camera(const Mat4& camera, Vec3 centre, double dx, double dy);

// Pan: the shift of pivot and camera for a cursor move, proportional to the
// model's largest side.
Vec3 pan_shift(const Mat4& camera, double dx, double dy, double largest_side);

// Wheel steps from a line delta or a pixel delta (60 pixels a step).
double wheel_steps_from_lines(float lines_y);
double wheel_steps_from_pixels(double pixels_y);

// Zoom by d wheel steps: orthographic scales the height by 0.9^d, perspective
// moves the eye along the view direction by d × 0.1 × the largest side.
double zoomed_extent(double extent, double d);
Mat4 dollied_camera(const Mat4& camera, double d, double largest_side);

// The model matrices of the orientation gizmo: three segments then three
// letters, placed in the top-right corner of the view.
struct GizmoPlacement {
    std::array<Mat4, 3> segments;
    std::array<Mat4, 3> letters;
};
GizmoPlacement place_gizmo_matrices(const Mat4& camera, ProjectionKind kind, double fovy, double extent,
                                    ClipDistances clip, double viewport_width, double viewport_height);

}  // namespace morvex

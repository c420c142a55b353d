#pragma once

#include <array>
#include <optional>

#include "model/geometry.hpp"

namespace morvex {

// 4 × 4 matrix of doubles, column-major: m[column][row]. A camera matrix holds
// the camera's right, up and back axes and its eye position as its columns.
struct Mat4 {
    std::array<std::array<double, 4>, 4> m{};

    static Mat4 identity();
    static Mat4 from_columns(Vec3 c0, Vec3 c1, Vec3 c2, Vec3 c3);  // affine, last row 0 0 0 1

    Vec3 column3(int c) const { return {m[c][0], m[c][1], m[c][2]}; }
    friend bool operator==(const Mat4&, const Mat4&) = default;
};

Mat4 operator*(const Mat4& a, const Mat4& b);
// a × (p, 1), dropping w.
Vec3 transform_point(const Mat4& a, Vec3 p);

double determinant(const Mat4& a);
// None when the determinant is 0 or not finite.
std::optional<Mat4> inverse(const Mat4& a);

Mat4 translation(Vec3 t);
Mat4 uniform_scale(double s);
// Right-handed rotation by `angle` radians about the unit axis n.
Mat4 rotation(Vec3 n, double angle);

// The right-handed view matrix (world to camera) of an eye looking at a target.
Mat4 look_at(Vec3 eye, Vec3 target, Vec3 up);

// Projection matrices for the aspect ratio 1 (the renderer scales x by the
// target's aspect when it draws), y up. The perspective one is the classic
// (near + far) / (near - far) form drawn into a 0..1 depth range, so what is
// nearer than 2 far near / (near + far) is clipped: the clipping rule picks
// `near` so that this distance is the wanted one.
Mat4 perspective(double fovy, double near, double far);
Mat4 orthographic(double extent, double near, double far);

}  // namespace morvex

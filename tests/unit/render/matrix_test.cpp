#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "render/matrix.hpp"

namespace morvex {
namespace {

void expect_near(Vec3 a, Vec3 b) {
    EXPECT_NEAR(a.x, b.x, 1e-12);
    EXPECT_NEAR(a.y, b.y, 1e-12);
    EXPECT_NEAR(a.z, b.z, 1e-12);
}

// The inverse of the look-at matrix holds the camera's axes and eye as columns.
TEST(Matrix, InverseOfLookAtIsTheCameraTransform) {
    const Vec3 eye{3, 3, 3};
    const auto camera = inverse(look_at(eye, {0, 0, 0}, {0, 1, 0}));
    ASSERT_TRUE(camera);
    const Vec3 back = eye / length(eye);
    const Vec3 right0 = cross({0, 1, 0}, back);
    const Vec3 right = right0 / length(right0);
    expect_near(camera->column3(0), right);
    expect_near(camera->column3(1), cross(back, right));
    expect_near(camera->column3(2), back);
    expect_near(camera->column3(3), eye);
    EXPECT_NEAR(determinant(look_at(eye, {0, 0, 0}, {0, 1, 0})), 1.0, 1e-12);
}

TEST(Matrix, SingularMatricesHaveNoInverse) {
    EXPECT_FALSE(inverse(Mat4{}));
    // An eye on the target gives a matrix of NaNs.
    EXPECT_FALSE(inverse(look_at({1, 1, 1}, {1, 1, 1}, {0, 1, 0})));
    const Mat4 t = translation({1, 2, 3}) * uniform_scale(2.0);
    const auto inv = inverse(t);
    ASSERT_TRUE(inv);
    expect_near(transform_point(*inv * t, {4, 5, 6}), {4, 5, 6});
}

TEST(Matrix, ProjectionsAreBuiltAsTheCameraNeedsThem) {
    const Mat4 p = perspective(std::numbers::pi / 4, 1.0, 100.0);
    const double f = 1.0 / std::tan(std::numbers::pi / 8);
    EXPECT_DOUBLE_EQ(p.m[0][0], f);
    EXPECT_DOUBLE_EQ(p.m[1][1], f);
    EXPECT_DOUBLE_EQ(p.m[2][2], 101.0 / -99.0);
    EXPECT_DOUBLE_EQ(p.m[2][3], -1.0);
    EXPECT_DOUBLE_EQ(p.m[3][2], 200.0 / -99.0);
    EXPECT_DOUBLE_EQ(p.m[3][3], 0.0);
    const Mat4 o = orthographic(4.0, 1.0, 11.0);
    EXPECT_DOUBLE_EQ(o.m[0][0], 0.5);
    EXPECT_DOUBLE_EQ(o.m[2][2], -0.1);
    EXPECT_DOUBLE_EQ(o.m[3][2], -0.1);
    EXPECT_DOUBLE_EQ(o.m[3][3], 1.0);
}

}  // namespace
}  // namespace morvex

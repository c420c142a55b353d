#include <gtest/gtest.h>

#include <cmath>

#include "render/view_maths.hpp"

namespace morvex {
namespace {

BoundingBox box(Vec3 lo, Vec3 hi) {
    BoundingBox b;
    b.extend(lo);
    b.extend(hi);
    return b;
}

void expect_near(Vec3 a, Vec3 b, double tol = 1e-9) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

TEST(Camera, ClippingHoldsTheBoxAndFallsBackWhenEmpty) {
    const auto empty = clipping_distances(BoundingBox{}, {0, 0, 0});
    EXPECT_EQ(empty.near_distance, 0.01);
    EXPECT_EQ(empty.far_distance, 1000.0);

    const auto b = box({-1, -1, -1}, {1, 1, 1});
    const auto clip = clipping_distances(b, {0, 0, 10});
    const double r = std::sqrt(3.0);
    EXPECT_DOUBLE_EQ(clip.far_distance, 10 + 1.5 * r);
    const double t = 10 - 1.5 * r;
    EXPECT_DOUBLE_EQ(clip.near_distance, t * clip.far_distance / (2 * clip.far_distance - t));
    // Inside the box the near plane comes close to the eye.
    EXPECT_LT(clipping_distances(b, {0, 0, 0}).near_distance, 1e-3);
}

TEST(Camera, FitLooksAtTheCentreFromTheObliqueDirection) {
    EXPECT_FALSE(fit_box(BoundingBox{}));
    const auto view = fit_box(box({0, 0, 0}, {10, 20, 30}));
    ASSERT_TRUE(view);
    expect_near(view->centre, {5, 10, 15});
    EXPECT_EQ(view->extent, 30.0);
    expect_near(view->camera.column3(3), Vec3{5, 10, 15} + Vec3{0.7, 0.5, 0.7} * 60.0);
    // Right, up and back are orthonormal and right-handed.
    const Vec3 r = view->camera.column3(0), u = view->camera.column3(1), b = view->camera.column3(2);
    EXPECT_NEAR(dot(r, u), 0, 1e-12);
    EXPECT_NEAR(length(r), 1, 1e-12);
    expect_near(cross(r, u), b);
    EXPECT_NEAR(r.y, 0, 1e-12);  // the horizon stays level

    const auto point = fit_box(box({1, 1, 1}, {1, 1, 1}));
    ASSERT_TRUE(point);
    EXPECT_EQ(point->extent, 1e-9);
}

TEST(Camera, WheelAndZoomSteps) {
    EXPECT_NEAR(zoomed_extent(1.0, 3.0), 0.729, 1e-12);
    EXPECT_NEAR(zoomed_extent(1.0, -3.0), 1.0 / 0.729, 1e-12);
    EXPECT_EQ(wheel_steps_from_pixels(120.0), 2.0);
    EXPECT_EQ(wheel_steps_from_lines(-1.0f), -1.0);

    const Mat4 camera = Mat4::from_columns({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 10});
    // A positive step moves the eye towards the model by a tenth of its size.
    expect_near(dollied_camera(camera, 2.0, 5.0).column3(3), {0, 0, 9});
}

TEST(Camera, OrbitTurnsAboutThePivotAndPanFollowsTheCursor) {
    const Mat4 camera = Mat4::from_columns({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 10});
    EXPECT_FALSE(orbit_camera(camera, {0, 0, 0}, 0.0, 0.0));
    const auto turned = orbit_camera(camera, {0, 0, 0}, 100.0, 0.0);
    ASSERT_TRUE(turned);
    EXPECT_NEAR(length(turned->column3(3)), 10.0, 1e-9);  // same distance from the pivot
    // Dragging right turns the eye towards minus x, so the model follows the cursor.
    EXPECT_LT(turned->column3(3).x, 0.0);
    expect_near(turned->column3(1), {0, 1, 0});  // a horizontal drag keeps up

    expect_near(pan_shift(camera, 10.0, 0.0, 100.0), {-1.5, 0, 0});
    expect_near(pan_shift(camera, 0.0, 10.0, 0.0), {0, 1.5e-8, 0});
}

TEST(Camera, ProjectionsAndLights) {
    const ClipDistances clip{1.0, 101.0};
    const Mat4 p = perspective_matrix(M_PI / 2, clip);
    EXPECT_NEAR(p.m[0][0], 1.0, 1e-12);
    EXPECT_EQ(p.m[2][3], -1.0);
    EXPECT_DOUBLE_EQ(p.m[3][2], 2 * 101.0 / (1.0 - 101.0));
    const Mat4 o = orthographic_matrix(4.0, clip);
    EXPECT_EQ(o.m[0][0], 0.5);
    EXPECT_DOUBLE_EQ(o.m[2][2], -0.01);
    EXPECT_DOUBLE_EQ(o.m[3][2], -0.01);

    const Mat4 camera = Mat4::from_columns({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 10});
    const auto lights = make_lights(camera, 2.0);
    expect_near(lights[0].position, {-1.2, 1.0, 10});
    expect_near(lights[1].position, {1.6, -0.4, 10});
    EXPECT_EQ(lights[2].type, 1);
}

TEST(Camera, GizmoKeepsItsCornerSizeInBothProjections) {
    const Mat4 camera = Mat4::from_columns({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 10});
    const ClipDistances clip{1.0, 100.0};
    const double fovy = M_PI / 4;
    const auto persp = place_gizmo_matrices(camera, ProjectionKind::Perspective, fovy, 30, clip, 1600, 800);
    // Seen through the projection, the segment length is the same share of the
    // view height in perspective as in orthographic.
    const double g = 2.0 * 1.0 * 100.0 / (101.0 - 0.25 * 99.0);
    const double h = std::tan(fovy / 2) * g;
    EXPECT_NEAR(persp.segments[0].m[0][0], 2 * h * 0.062, 1e-12);
    const Vec3 origin = persp.segments[0].column3(3);
    EXPECT_NEAR(origin.z, 10 - g, 1e-12);
    EXPECT_NEAR(origin.x / h, 2.0 - 1.8 * 0.124, 1e-12);  // right corner with a 2:1 aspect
    const auto ortho = place_gizmo_matrices(camera, ProjectionKind::Orthographic, fovy, 30, clip, 1600, 800);
    EXPECT_NEAR(ortho.segments[0].m[0][0] / 15.0, persp.segments[0].m[0][0] / h, 1e-12);
    // Letters face the viewer: their third column points at the eye's back.
    expect_near(ortho.letters[1].column3(2), {0, 0, -1});
}

}  // namespace
}  // namespace morvex

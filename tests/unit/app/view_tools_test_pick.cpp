#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <set>

#include "app/pick.hpp"
#include "unit/app/view_tools_test_support.hpp"

namespace morvex {
namespace {

using testing::cube_quads;
using testing::cube_triangles;
using testing::solid_of;
using testing::sphere;
using testing::tri;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

PickMesh pick_of(const MeshData& mesh, std::optional<std::size_t> node = std::nullopt) {
    PickMesh p;
    p.node = node;
    pick_faces(p, mesh);
    return p;
}

// A camera at `eye` with the standard axes, looking down minus z.
Mat4 camera_at(Vec3 eye) { return Mat4::from_columns({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, eye); }

TEST(PickFaces, FansEveryFaceKindAndSkipsBadCorners) {
    MeshData m;
    for (int i = 0; i < 6; ++i) m.positions.push_back({double(i), double(i * i), -double(i)});
    m.triangles.push_back(tri(0, 1, 2));
    m.triangles.push_back(tri(0, 1, 9));  // names a missing position
    m.quads.push_back({MeshVertex{0}, MeshVertex{1}, MeshVertex{2}, MeshVertex{3}});
    m.polygons.push_back({MeshVertex{0}, MeshVertex{1}, MeshVertex{2}, MeshVertex{3}, MeshVertex{4}});
    m.polygons.push_back({MeshVertex{0}, MeshVertex{1}});  // too few corners
    const PickMesh p = pick_of(m);
    ASSERT_EQ(p.triangles.size(), 1u + 2u + 3u);
    // Fans (c0, c(i-1), c(i)), in the order triangles, quads, polygons.
    EXPECT_EQ(p.triangles[1][0], m.positions[0]);
    EXPECT_EQ(p.triangles[1][1], m.positions[1]);
    EXPECT_EQ(p.triangles[2][1], m.positions[2]);
    EXPECT_EQ(p.triangles[2][2], m.positions[3]);
    EXPECT_EQ(p.triangles[5][1], m.positions[3]);
    EXPECT_EQ(p.triangles[5][2], m.positions[4]);
    EXPECT_EQ(p.bounds.min, (Vec3{0, 0, -4}));
    EXPECT_EQ(p.bounds.max, (Vec3{4, 16, 0}));
}

TEST(PickFaces, BoundsIgnoreNaNCoordinates) {
    MeshData m;
    m.positions = {{kNaN, 0, 0}, {1, kNaN, 2}, {3, 4, kNaN}};
    m.triangles.push_back(tri(0, 1, 2));
    const PickMesh p = pick_of(m);
    EXPECT_EQ(p.bounds.min, (Vec3{1, 0, 0}));
    EXPECT_EQ(p.bounds.max, (Vec3{3, 4, 2}));
}

TEST(BuildPickMeshes, OnePerSolidInPartOrder) {
    std::vector<ModelPart> parts(3);
    parts[0].mesh = cube_triangles({0, 0, 0}, {1, 1, 1});
    parts[1].mesh = cube_quads({5, 5, 5}, {6, 6, 6});
    parts[2].mesh.positions = {{1, 1, 1}};  // no valid face
    parts[2].mesh.triangles.push_back(tri(0, 0, 7));
    const std::vector<ModelSolid> solids = {solid_of({1, 0}, 4), solid_of({2, 99}), solid_of({})};
    const auto meshes = build_pick_meshes(solids, parts);
    ASSERT_EQ(meshes.size(), 3u);
    EXPECT_EQ(meshes[0].node, std::optional<std::size_t>(4));
    ASSERT_EQ(meshes[0].triangles.size(), 24u);
    EXPECT_EQ(meshes[0].triangles[0][0], parts[1].mesh.positions[0]);  // part 1 first
    EXPECT_EQ(meshes[0].bounds.min, (Vec3{0, 0, 0}));
    EXPECT_EQ(meshes[0].bounds.max, (Vec3{6, 6, 6}));
    // A solid without a valid triangle keeps the inverted box and cannot be picked.
    for (std::size_t i : {1u, 2u}) {
        EXPECT_TRUE(meshes[i].triangles.empty());
        EXPECT_EQ(meshes[i].bounds.min.x, std::numeric_limits<double>::infinity());
        EXPECT_EQ(meshes[i].bounds.max.x, -std::numeric_limits<double>::infinity());
    }
    const PickRay ray{{0.5, 0.5, 10}, {0, 0, -1}};
    EXPECT_FALSE(pick_parts(ray, std::span(meshes).subspan(1), {}).has_value());
}

TEST(PickRay, BothProjections) {
    struct Row {
        PickProjection projection;
        double aspect, x, y;
        Vec3 origin, direction;
    } rows[] = {
        // Orthographic: origin moves over a view 4 high and 8 wide, direction is minus z.
        {{ProjectionKind::Orthographic, 4.0, 0.0}, 2.0, 0.5, -1.0, {2, -2, 10}, {0, 0, -1}},
        {{ProjectionKind::Orthographic, 4.0, 0.0}, 1.0, 0.0, 0.0, {0, 0, 10}, {0, 0, -1}},
        // Perspective with a 90 degree field: tan(45°) = 1.
        {{ProjectionKind::Perspective, 0.0, std::numbers::pi / 2}, 2.0, 0.5, -1.0, {0, 0, 10}, {1, -1, -1}},
        {{ProjectionKind::Perspective, 0.0, std::numbers::pi / 2}, 1.5, 0.0, 0.0, {0, 0, 10}, {0, 0, -1}},
    };
    for (const Row& r : rows) {
        const PickRay ray = pick_ray(camera_at({0, 0, 10}), r.projection, r.aspect, r.x, r.y);
        for (auto [got, want] : {std::pair{ray.origin, r.origin}, std::pair{ray.direction, r.direction}}) {
            EXPECT_NEAR(got.x, want.x, 1e-12);
            EXPECT_NEAR(got.y, want.y, 1e-12);
            EXPECT_NEAR(got.z, want.z, 1e-12);
        }
    }
    // A turned camera: its own axes carry the offsets.
    const Mat4 turned = Mat4::from_columns({0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {10, 0, 0});
    const PickRay ray = pick_ray(turned, {ProjectionKind::Orthographic, 2.0, 0.0}, 1.0, 1.0, 0.0);
    EXPECT_EQ(ray.origin, (Vec3{10, 0, -1}));
    EXPECT_EQ(ray.direction, (Vec3{-1, -0.0, -0.0}));
}

TEST(RayTriangle, TableOfCases) {
    const PickTriangle t{Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 1, 0}};
    const PickTriangle reversed{t[0], t[2], t[1]};
    struct Row {
        const char* what;
        PickRay ray;
        const PickTriangle* triangle;
        std::optional<double> t;
    } rows[] = {
        {"front", {{0.2, 0.2, 5}, {0, 0, -1}}, &t, 5.0},
        {"seen from behind", {{0.2, 0.2, 5}, {0, 0, -1}}, &reversed, 5.0},
        {"from below", {{0.2, 0.2, -2}, {0, 0, 1}}, &t, 2.0},
        {"unnormalised direction", {{0.2, 0.2, 5}, {0, 0, -2}}, &t, 2.5},
        {"on an edge", {{0.0, 0.5, 5}, {0, 0, -1}}, &t, 5.0},
        {"outside the hypotenuse", {{0.6, 0.6, 5}, {0, 0, -1}}, &t, std::nullopt},
        {"outside u", {{-0.1, 0.5, 5}, {0, 0, -1}}, &t, std::nullopt},
        {"behind the origin", {{0.2, 0.2, -5}, {0, 0, -1}}, &t, std::nullopt},
        {"in the plane", {{-1, 0.2, 0}, {1, 0, 0}}, &t, std::nullopt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const auto hit = ray_triangle_hit(r.ray, *r.triangle);
        ASSERT_EQ(hit.has_value(), r.t.has_value());
        if (hit) {
            EXPECT_NEAR(*hit, *r.t, 1e-12);
        }
    }
}

TEST(RayBox, SlabsParallelAxesAndBoxesBehind) {
    BoundingBox box;
    box.extend(Vec3{0, 0, 0});
    box.extend(Vec3{1, 1, 1});
    struct Row {
        const char* what;
        PickRay ray;
        bool meets;
    } rows[] = {
        {"straight down the z axis, inside the x and y slabs", {{0.5, 0.5, 9}, {0, 0, -1}}, true},
        {"parallel, outside the x slab", {{1.5, 0.5, 9}, {0, 0, -1}}, false},
        {"parallel, on the slab's face", {{1.0, 0.5, 9}, {0, 0, -1}}, true},
        {"box behind the eye", {{0.5, 0.5, 9}, {0, 0, 1}}, false},
        {"eye inside the box", {{0.5, 0.5, 0.5}, {0, 0, 1}}, true},
        {"oblique hit", {{-1, -1, -1}, {1, 1, 1}}, true},
        {"oblique miss", {{-1, -1, 5}, {1, 1, 0.01}}, false},
        {"tiny component counts as parallel", {{0.5, 2.0, 9}, {0, 1e-16, -1}}, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(ray_meets_box(r.ray, box), r.meets);
    }
}

class PickScene : public ::testing::Test {
protected:
    // Two unit cubes on the z axis: one near the eye (z 2..3), one far (z 0..1),
    // and a third off to the side.
    void SetUp() override {
        near_ = pick_of(cube_quads({0, 0, 2}, {1, 1, 3}), 0);
        far_ = pick_of(cube_triangles({0, 0, 0}, {1, 1, 1}), 1);
        side_ = pick_of(cube_triangles({5, 5, 0}, {6, 6, 1}), 2);
    }
    PickMesh near_, far_, side_;
    PickRay down_{{0.5, 0.5, 10}, {0, 0, -1}};
};

TEST_F(PickScene, NearestWinsWhateverTheOrder) {
    EXPECT_EQ(pick_parts(down_, std::vector{near_, far_, side_}, {}), std::optional<std::size_t>(0));
    EXPECT_EQ(pick_parts(down_, std::vector{far_, near_, side_}, {}), std::optional<std::size_t>(1));
    const PickRay up{{0.5, 0.5, -10}, {0, 0, 1}};
    EXPECT_EQ(pick_parts(up, std::vector{near_, far_}, {}), std::optional<std::size_t>(1));
}

TEST_F(PickScene, HiddenSolidsAreNeverPicked) {
    const std::vector<PickMesh> meshes{near_, far_, side_};
    struct Row {
        std::set<std::size_t> hidden;
        std::optional<std::size_t> picked;
    } rows[] = {
        {{}, 0},
        {{0}, 1},     // the ray goes on to the visible solid behind
        {{0, 1}, {}}, // both hidden: nothing
        {{1}, 0},
    };
    for (const Row& r : rows) {
        const auto picked = pick_parts(down_, meshes, [&](std::size_t i) { return !r.hidden.contains(i); });
        EXPECT_EQ(picked, r.picked);
    }
}

TEST_F(PickScene, EmptySpaceAndBothProjectionsFromACamera) {
    const std::vector<PickMesh> meshes{near_, far_, side_};
    const Mat4 camera = camera_at({0.5, 0.5, 10});
    const PickProjection ortho{ProjectionKind::Orthographic, 2.0, 0.0};
    const PickProjection persp{ProjectionKind::Perspective, 0.0, std::numbers::pi / 4};
    for (const auto& projection : {ortho, persp}) {
        EXPECT_EQ(pick_parts(pick_ray(camera, projection, 1.0, 0.0, 0.0), meshes, {}),
                  std::optional<std::size_t>(0));
        // The view's corner sees nothing.
        EXPECT_FALSE(pick_parts(pick_ray(camera, projection, 1.0, -0.99, 0.99), meshes, {}).has_value());
    }
}

TEST(PickParts, EqualDistancesKeepTheEarlierMesh) {
    const PickMesh a = pick_of(cube_quads({0, 0, 0}, {1, 1, 1}), 7);
    const PickMesh b = pick_of(cube_triangles({0, 0, 0}, {1, 1, 1}), 8);
    const PickRay ray{{0.3, 0.6, 4}, {0, 0, -1}};
    EXPECT_EQ(pick_parts(ray, std::vector{a, b}, {}), std::optional<std::size_t>(0));
    EXPECT_EQ(pick_parts(ray, std::vector{b, a}, {}), std::optional<std::size_t>(0));
}

TEST(PickParts, QuadsAndPolygonsArePickedOverTheirWholeArea) {
    MeshData m;
    m.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {-1, 0.5, 0}};
    m.quads.push_back({MeshVertex{0}, MeshVertex{1}, MeshVertex{2}, MeshVertex{3}});
    MeshData poly = m;
    poly.quads.clear();
    poly.polygons.push_back({MeshVertex{0}, MeshVertex{1}, MeshVertex{2}, MeshVertex{3}, MeshVertex{4}});
    const std::vector<PickMesh> quad{pick_of(m)};
    const std::vector<PickMesh> polygon{pick_of(poly)};
    for (Vec3 at : {Vec3{0.9, 0.1, 1}, Vec3{0.1, 0.9, 1}}) {  // one point in each fan triangle
        EXPECT_TRUE(pick_parts({at, {0, 0, -1}}, quad, {}).has_value());
    }
    EXPECT_TRUE(pick_parts({{-0.5, 0.5, 1}, {0, 0, -1}}, polygon, {}).has_value());
    EXPECT_FALSE(pick_parts({{-0.5, 0.5, 1}, {0, 0, -1}}, quad, {}).has_value());
}

TEST(PickParts, LargeMeshesGiveTheSameAnswerAsSmallOnes) {
    // Enough triangles for the search to be shared between threads.
    const MeshData ball = sphere(200, 200);
    ASSERT_GT(ball.triangles.size(), 65536u);
    PickMesh big = pick_of(ball, 0);
    PickMesh behind = pick_of(cube_quads({-0.1, -0.1, -3}, {0.1, 0.1, -2}), 1);
    const std::vector<PickMesh> meshes{behind, big};
    for (double x : {-0.5, 0.0, 0.3, 0.99}) {
        const PickRay ray{{x, 0.0, 5}, {0, 0, -1}};
        EXPECT_EQ(pick_parts(ray, meshes, {}), std::optional<std::size_t>(1));
        // The sphere's own nearest hit, found serially, matches the front of the sphere.
        double best = std::numeric_limits<double>::infinity();
        for (const auto& t : big.triangles) {
            if (auto h = ray_triangle_hit(ray, t); h && *h < best) best = *h;
        }
        EXPECT_NEAR(best, 5.0 - std::sqrt(1.0 - x * x), 2e-3);
    }
    EXPECT_EQ(pick_parts({{0, 0, 5}, {0, 0, -1}}, meshes, [](std::size_t i) { return i != 1; }),
              std::optional<std::size_t>(0));
}

}  // namespace
}  // namespace morvex

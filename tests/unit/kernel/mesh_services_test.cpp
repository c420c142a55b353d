#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "kernel/mesh_services.hpp"

namespace morvex {
namespace {

constexpr double kDegree = std::numbers::pi / 180.0;

TEST(MeshFromTriangles, CornersCarryOnlyPositions) {
    const std::vector<IndexTriangle> faces{{0, 1, 2}, {0, 2, 3}};
    MeshData mesh = mesh_from_triangles({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, faces);
    ASSERT_EQ(mesh.positions.size(), 4u);
    ASSERT_EQ(mesh.triangles.size(), 2u);
    EXPECT_EQ(mesh.triangles[1][2].position, 3u);
    EXPECT_FALSE(mesh.triangles[1][2].normal.has_value());
    EXPECT_FALSE(mesh.triangles[1][2].tex_coord.has_value());
    EXPECT_TRUE(mesh.quads.empty());
    EXPECT_TRUE(mesh.polygons.empty());
    EXPECT_TRUE(mesh.normals.empty());
    EXPECT_EQ(mesh.triangle_count(), 2u);
}

// A fan around position 0 whose faces have the unit normals
// (sin a, 0, cos a) for the given angles a.
MeshData tilted_fan(const std::vector<double>& degrees) {
    std::vector<Vec3> positions{{0, 0, 0}};
    std::vector<IndexTriangle> faces;
    for (double d : degrees) {
        const double a = d * kDegree;
        const auto first = static_cast<std::uint32_t>(positions.size());
        positions.push_back({std::cos(a), 0, -std::sin(a)});
        positions.push_back({0, 1, 0});
        faces.push_back({0, first, first + 1});
    }
    return mesh_from_triangles(std::move(positions), faces);
}

std::size_t groups_at_origin(const MeshData& mesh) {
    std::vector<std::uint32_t> seen;
    for (const auto& t : mesh.triangles) {
        const std::uint32_t n = *t[0].normal;
        if (std::find(seen.begin(), seen.end(), n) == seen.end()) seen.push_back(n);
    }
    return seen.size();
}

TEST(SmoothNormals, FacesJoinTheFirstGroupByItsSummedNormal) {
    struct Case {
        std::vector<double> face_degrees;
        double tolerance_degrees;
        std::size_t groups;
    };
    const Case cases[] = {
        {{0, 10}, 20, 1},
        {{0, 30}, 20, 2},
        // 29° is more than 20° from the first face but only 19.5° from the
        // normalised sum of the group (0° + 19°): it joins.
        {{0, 19, 29}, 20, 1},
        {{0, 90, 5}, 20, 2},
        {{0, 90, 180}, 20, 3},
        {{0, 90}, 100, 1},
        {{0, 0.5}, 0, 2},
    };
    for (const Case& c : cases) {
        MeshData mesh = tilted_fan(c.face_degrees);
        add_smooth_normals(mesh, c.tolerance_degrees * kDegree);
        EXPECT_EQ(groups_at_origin(mesh), c.groups) << c.face_degrees.size() << " faces, tol " << c.tolerance_degrees;
        for (const auto& t : mesh.triangles) {
            for (const MeshVertex& v : t) {
                ASSERT_TRUE(v.normal.has_value());
                ASSERT_LT(*v.normal, mesh.normals.size());
                EXPECT_NEAR(length(mesh.normals[*v.normal]), 1.0, 1e-12);
            }
        }
    }
}

TEST(SmoothNormals, GroupNormalIsTheNormalisedSum) {
    MeshData mesh = tilted_fan({0, 20});
    add_smooth_normals(mesh, 30 * kDegree);
    const Vec3 n = mesh.normals[*mesh.triangles[0][0].normal];
    EXPECT_NEAR(n.x, std::sin(10 * kDegree), 1e-12);
    EXPECT_NEAR(n.z, std::cos(10 * kDegree), 1e-12);
    // The other corners belong to one face each and keep its own normal.
    const Vec3 other = mesh.normals[*mesh.triangles[1][1].normal];
    EXPECT_NEAR(other.x, std::sin(20 * kDegree), 1e-12);
}

TEST(SmoothNormals, ReplacesNormalsAndCoversQuadsAndPolygons) {
    MeshData mesh;
    mesh.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 1}, {0, 2, 1}};
    mesh.normals = {{9, 9, 9}};
    mesh.quads.push_back({MeshVertex{0, {}, 0u}, MeshVertex{1, {}, 0u}, MeshVertex{2, {}, 0u}, MeshVertex{3, {}, 0u}});
    // A polygon in the x = 0 plane meeting the quad at 90° along 0-3.
    mesh.polygons.push_back({MeshVertex{0}, MeshVertex{4}, MeshVertex{6}, MeshVertex{5}, MeshVertex{3}});
    add_smooth_normals(mesh, 20 * kDegree);
    const Vec3 quad_normal = mesh.normals[*mesh.quads[0][0].normal];
    EXPECT_NEAR(quad_normal.z, 1.0, 1e-12);
    const Vec3 polygon_normal = mesh.normals[*mesh.polygons[0][0].normal];
    EXPECT_NEAR(std::abs(polygon_normal.x), 1.0, 1e-12);
    EXPECT_NE(*mesh.quads[0][0].normal, *mesh.polygons[0][0].normal);
    // 7 positions; positions 0 and 3 carry two groups each.
    EXPECT_EQ(mesh.normals.size(), 9u);
}

TEST(SmoothNormals, DegenerateFaceGetsZeroNormalWithoutDisturbingOthers) {
    MeshData mesh = mesh_from_triangles({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}},
                                        std::vector<IndexTriangle>{{0, 1, 2}, {0, 1, 3}});
    add_smooth_normals(mesh, 20 * kDegree);
    EXPECT_NEAR(mesh.normals[*mesh.triangles[0][0].normal].z, 1.0, 1e-12);
    EXPECT_EQ(mesh.normals[*mesh.triangles[1][0].normal], Vec3{});
}

TEST(SmoothNormals, EmptyMesh) {
    MeshData mesh;
    add_smooth_normals(mesh, 0.3);
    EXPECT_TRUE(mesh.normals.empty());
}

}  // namespace
}  // namespace morvex

#pragma once

// Small meshes and STL byte images made in memory for the reader and builder tests.

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "formats/soup.hpp"

namespace morvex::testing {

// The twelve triangles of an axis-aligned box, facing outward.
inline std::vector<SoupTriangle> box_triangles(Vec3 lo, Vec3 hi) {
    const Vec3 p[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                       {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    const int quads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {2, 3, 7, 6}, {1, 2, 6, 5}, {3, 0, 4, 7}};
    std::vector<SoupTriangle> t;
    for (const auto& q : quads) {
        t.push_back({p[q[0]], p[q[1]], p[q[2]]});
        t.push_back({p[q[0]], p[q[2]], p[q[3]]});
    }
    return t;
}

inline std::vector<SoupTriangle> reversed(std::vector<SoupTriangle> t) {
    for (auto& tri : t) std::swap(tri[0], tri[2]);
    return t;
}

inline SoupGroup group_of(std::string name, std::vector<SoupTriangle> t) {
    SoupGroup g;
    g.name = std::move(name);
    g.parts.push_back(SoupPart{std::nullopt, std::move(t)});
    return g;
}

inline std::vector<SoupGroup> one_group(std::vector<SoupTriangle> t) {
    std::vector<SoupGroup> groups;
    groups.push_back(group_of("g", std::move(t)));
    return groups;
}

// A binary STL image: 80-byte header, count, 50-byte records.
inline std::string binary_stl(const std::vector<SoupTriangle>& triangles, const std::string& header = "binary",
                              std::uint32_t count_override = UINT32_MAX) {
    std::string bytes(84, '\0');
    std::memcpy(bytes.data(), header.data(), std::min<std::size_t>(header.size(), 80));
    const std::uint32_t count =
        count_override == UINT32_MAX ? static_cast<std::uint32_t>(triangles.size()) : count_override;
    std::memcpy(bytes.data() + 80, &count, 4);
    for (const auto& t : triangles) {
        float record[12] = {0, 0, 1};
        for (int c = 0; c < 3; ++c) {
            record[3 + 3 * c] = static_cast<float>(t[c].x);
            record[4 + 3 * c] = static_cast<float>(t[c].y);
            record[5 + 3 * c] = static_cast<float>(t[c].z);
        }
        bytes.append(reinterpret_cast<const char*>(record), sizeof record);
        bytes.append(2, '\0');
    }
    return bytes;
}

inline std::string ascii_stl(const std::vector<SoupTriangle>& triangles, const std::string& name = "part",
                             const char* eol = "\n") {
    std::string s = fmt::format("solid {}{}", name, eol);
    for (const auto& t : triangles) {
        s += fmt::format("  facet normal 0 0 1{}    outer loop{}", eol, eol);
        for (const Vec3& p : t) s += fmt::format("      vertex {} {} {}{}", p.x, p.y, p.z, eol);
        s += fmt::format("    endloop{}  endfacet{}", eol, eol);
    }
    s += fmt::format("endsolid {}{}", name, eol);
    return s;
}

}  // namespace morvex::testing

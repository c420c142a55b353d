#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "formats/soup.hpp"

namespace morvex {

// Material files larger than this are not read (their colours are lost).
inline constexpr std::uint64_t kMaxMaterialFileSize = 64ull * 1024 * 1024;

// Reads a Wavefront OBJ file from its bytes: positions, faces (fanned into
// triangles), groups and objects, and the diffuse colours of the material
// files it names, looked up beside `path`. Each group gets one part per
// distinct colour plus at most one uncoloured part; groups without faces are
// left out.
std::expected<std::vector<SoupGroup>, std::string> read_obj(std::string_view bytes,
                                                             const std::filesystem::path& path);

}  // namespace morvex

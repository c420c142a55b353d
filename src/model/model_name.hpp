#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace morvex {

// The file name with its extension, as UTF-8; "unnamed" when the path has no
// final file name (empty, a root, or ending in "..").
std::string model_name_from_path(const std::filesystem::path& path);

// The file name without its last extension, as UTF-8; empty when there is none.
std::string file_stem_utf8(const std::filesystem::path& path);

}  // namespace morvex

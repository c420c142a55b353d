#pragma once

#include <filesystem>
#include <string_view>

namespace morvex {

// Creates a file that must not exist yet, writes every byte with one write
// loop (retrying interrupted writes), syncs it to the disk and closes it.
// Any failure removes what was created and gives false.
bool create_synced_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace morvex

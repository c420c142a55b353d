#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace morvex {

// The whole content of a file, or the operating system's error text.
std::expected<std::string, std::string> read_file_bytes(const std::filesystem::path& path);

// The operating system's text for an errno value.
std::string os_error_text(int error_number);

}  // namespace morvex

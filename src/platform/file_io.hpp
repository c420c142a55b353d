#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace morvex {

// The whole content of a regular file, or the system's error text. Devices,
// FIFOs and directories are refused without being read (opening one must not
// block the reader), and so is a file longer than `max_size` bytes.
std::expected<std::string, std::string> read_file_bytes(const std::filesystem::path& path,
                                                        std::uint64_t max_size = UINT64_MAX);

// The operating system's text for an errno value.
std::string os_error_text(int error_number);

}  // namespace morvex

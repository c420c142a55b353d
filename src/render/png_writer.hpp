#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace morvex {

// The PNG CRC-32 (reflected polynomial 0xEDB88320, start 0xFFFFFFFF, final complement).
std::uint32_t png_crc32(std::span<const std::uint8_t> bytes);
// Continues a CRC over more bytes; start with crc = 0.
std::uint32_t png_crc32_update(std::uint32_t crc, std::span<const std::uint8_t> bytes);

// The zlib Adler-32 (modulus 65521, start value 1).
std::uint32_t adler32(std::span<const std::uint8_t> bytes);

// The whole PNG file for an 8-bit RGBA image: one IHDR, one IDAT holding a zlib
// stream of stored deflate blocks (no compression), one IEND. `rgba` holds at
// least width × height × 4 bytes, rows top to bottom without padding.
std::expected<std::vector<std::uint8_t>, std::string> encode_png(
    std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba);

// Writes the image as a PNG file, replacing any existing file, in one write.
// Error: "cannot write {path}: {reason}".
std::expected<void, std::string> write_png(const std::filesystem::path& path,
                                           std::uint32_t width, std::uint32_t height,
                                           std::span<const std::uint8_t> rgba);

}  // namespace morvex

#pragma once

// Builds small zip archives for the archive tests, with libzip, in a fresh
// temporary folder; and the byte surgery that turns a good archive into a
// broken one (lying sizes, a flipped data byte, a cut-off end).

#include <zip.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace morvex::test {

struct ArchiveEntry {
    std::string name;
    std::string bytes;
    bool stored = false;  // no compression, so the data sits in the file as is
};

// A temporary folder removed with everything in it at the end of the test.
class TempFolder {
public:
    TempFolder() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() /
                ("morvex-archive-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline void write_zip(const std::filesystem::path& path, const std::vector<ArchiveEntry>& entries) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) throw std::runtime_error("zip_open failed");
    for (const auto& entry : entries) {
        // libzip reads the source when the archive is closed: the buffer
        // lives in `entries`, which outlives this call's zip_close.
        zip_source_t* source =
            zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
        const zip_int64_t index =
            zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) throw std::runtime_error("zip_file_add failed");
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                 entry.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    }
    if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
}

inline std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void put_u32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// Sets the uncompressed size the local and central headers of the entry
// `name` declare.
inline void set_declared_size(std::string& bytes, const std::string& name, std::uint32_t size) {
    const std::string local("PK\x03\x04", 4);
    const std::string central("PK\x01\x02", 4);
    for (std::size_t at = bytes.find(local); at != std::string::npos; at = bytes.find(local, at + 4)) {
        if (bytes.compare(at + 30, name.size(), name) == 0) put_u32(bytes, at + 22, size);
    }
    for (std::size_t at = bytes.find(central); at != std::string::npos;
         at = bytes.find(central, at + 4)) {
        if (bytes.compare(at + 46, name.size(), name) == 0) put_u32(bytes, at + 24, size);
    }
}

// Flips the first byte of `marker` inside the archive (a stored entry's data).
inline void flip_byte_of(std::string& bytes, const std::string& marker) {
    const std::size_t at = bytes.find(marker);
    if (at == std::string::npos) throw std::runtime_error("marker not found");
    bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
}

}  // namespace morvex::test

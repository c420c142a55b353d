#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <utility>

namespace morvex {

// A regular file open for reading; the descriptor closes with the object
// unless it was handed over with release().
class ReadableFile {
public:
    ReadableFile(int fd, std::uint64_t size) noexcept : fd_(fd), size_(size) {}
    ReadableFile(ReadableFile&& other) noexcept
        : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}
    ReadableFile& operator=(ReadableFile&&) = delete;
    ~ReadableFile();

    int fd() const { return fd_; }
    std::uint64_t size() const { return size_; }  // when opened
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
    std::uint64_t size_;
};

// Opens a regular file for reading, or gives the system's error text.
// Devices, FIFOs and directories are refused ("not a regular file") without
// blocking, so a path naming a FIFO cannot stall a loader.
std::expected<ReadableFile, std::string> open_regular_file(const std::filesystem::path& path);

// The whole content of a regular file, or the system's error text. Devices,
// FIFOs and directories are refused without being read (opening one must not
// block the reader), and so is a file longer than `max_size` bytes.
std::expected<std::string, std::string> read_file_bytes(const std::filesystem::path& path,
                                                        std::uint64_t max_size = UINT64_MAX);

// The operating system's text for an errno value.
std::string os_error_text(int error_number);

}  // namespace morvex

#include "platform/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace morvex {

std::string os_error_text(int error_number) {
    char buffer[256];
    // GNU strerror_r returns the message, which may or may not live in buffer.
    const char* text = ::strerror_r(error_number, buffer, sizeof buffer);
    return text;
}

ReadableFile::~ReadableFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::expected<ReadableFile, std::string> open_regular_file(const std::filesystem::path& path) {
    // O_NONBLOCK so that opening a FIFO returns at once; the type is checked
    // on the open descriptor, so the file cannot be swapped in between.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::unexpected(os_error_text(errno));
    struct stat info {};
    ReadableFile file(fd, 0);
    if (::fstat(fd, &info) != 0) return std::unexpected(os_error_text(errno));
    if (!S_ISREG(info.st_mode)) return std::unexpected(std::string("not a regular file"));
    return ReadableFile(file.release(), static_cast<std::uint64_t>(info.st_size));
}

std::expected<std::string, std::string> read_file_bytes(const std::filesystem::path& path,
                                                        std::uint64_t max_size) {
    auto file = open_regular_file(path);
    if (!file) return std::unexpected(std::move(file.error()));
    const int fd = file->fd();
    const std::uint64_t size = file->size();
    if (size > max_size) return std::unexpected(fmt::format("the file is larger than {} bytes", max_size));

    std::string bytes;
    bytes.resize(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error_text(errno));
        }
        if (n == 0) break;  // the file shrank while being read
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

}  // namespace morvex

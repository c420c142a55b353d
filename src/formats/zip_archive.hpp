#pragma once

// A thin read-only view of a zip archive (FreeCAD documents, 3DXML files).
// Entries are looked up by their exact name and read whole; every read
// checks the entry's checksum and refuses entries whose declared size is
// beyond what a document can reasonably hold, so a crafted archive cannot
// make us allocate without bound.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace morvex {

// The most bytes one entry may declare once uncompressed (256 MiB).
inline constexpr std::uint64_t kMaxZipEntrySize = std::uint64_t{256} << 20;

class ZipArchive {
public:
    ZipArchive(ZipArchive&&) noexcept;
    ZipArchive& operator=(ZipArchive&&) noexcept;
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;
    ~ZipArchive();

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    friend struct ZipArchiveAccess;
    explicit ZipArchive(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Why an archive could not be opened: the file itself (`message` is the
// operating system's text) or its content (`message` is the archive reader's).
struct ZipOpenError {
    enum class Kind { File, Archive };
    Kind kind;
    std::string message;
};

// Opens the archive held by a file; the file stays open until the archive is
// dropped.
std::expected<ZipArchive, ZipOpenError> open_zip_file(const std::filesystem::path& path);

// Opens an archive held in memory; `bytes` must outlive the archive.
std::expected<ZipArchive, ZipOpenError> open_zip_bytes(std::string_view bytes);

// Why an entry could not be read: not in the archive, present but
// unreadable (checksum, decompression, truncated data), or refused because it
// declares more than kMaxZipEntrySize bytes.
struct ZipEntryError {
    enum class Kind { Missing, Unreadable, TooLarge };
    Kind kind;
    std::string message;
};

// The bytes of the entry with exactly this name.
std::expected<std::string, ZipEntryError> read_zip_entry_or_error(ZipArchive& archive,
                                                                  std::string_view name);

// The bytes of the entry, or none when it is missing or cannot be read out.
std::optional<std::string> read_zip_entry(ZipArchive& archive, std::string_view name);

// The entry decoded as UTF-8, invalid sequences replaced by U+FFFD.
std::optional<std::string> read_zip_text(ZipArchive& archive, std::string_view name);

}  // namespace morvex

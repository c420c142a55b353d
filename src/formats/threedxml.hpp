#pragma once

// 3DXML files are only inspected: the archive is opened far enough to find
// the product's root model and the kind of geometry it references, and the
// answer is always a sentence that says what the file holds and what to ask
// for instead.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "formats/zip_archive.hpp"

namespace morvex {

// What the root model's first representation reference points at.
struct RootModelKind {
    enum class Kind { Tessellated, OtherFormat, None };
    Kind kind = Kind::None;
    // Tessellated: the representation's file name; other format: the format
    // as written ("unnamed" when missing or empty); none: empty.
    std::string detail;
};

// The sentence explaining what the file at `path` holds.
std::string inspect_3dxml(const std::filesystem::path& path);

// The same for an archive already open.
std::string inspect_3dxml_archive(ZipArchive& archive);

// The root model's entry name named by the text of "Manifest.xml".
std::optional<std::string> manifest_root(std::string_view manifest);

// The kind of geometry the root model's text references.
RootModelKind classify_root_model(std::string_view root_model);

}  // namespace morvex

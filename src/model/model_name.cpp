#include "model/model_name.hpp"

#include "model/utf8.hpp"

namespace morvex {
namespace {

// The last component when it names a file: not empty, not "." and not "..".
std::optional<std::string> final_file_name(const std::filesystem::path& path) {
    const std::string name = path.filename().native();
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return name;
}

}  // namespace

std::string model_name_from_path(const std::filesystem::path& path) {
    const auto name = final_file_name(path);
    if (!name) return "unnamed";
    return to_utf8_lossy(*name);
}

std::string file_stem_utf8(const std::filesystem::path& path) {
    if (!final_file_name(path)) return {};
    return to_utf8_lossy(path.stem().native());
}

}  // namespace morvex

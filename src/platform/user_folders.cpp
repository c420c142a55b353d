#include "platform/user_folders.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/env.hpp"

namespace morvex {
namespace {

// The variable's value when it is an absolute path.
std::optional<std::filesystem::path> absolute_env_path(const char* name) {
    auto value = env_var(name);
    if (!value || value->empty() || value->front() != '/') return std::nullopt;
    return std::filesystem::path(*value);
}

// A folder in a world-writable place is ours only when nobody could have
// prepared it for us: a directory (lstat, so a planted link fails), owned by
// us, with no rights for group or others.
bool is_private_folder(const std::filesystem::path& folder) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

}  // namespace

std::optional<std::filesystem::path> private_folder() {
    if (auto runtime = absolute_env_path("XDG_RUNTIME_DIR")) return *runtime / "morvex";
    const std::filesystem::path folder = "/tmp/morvex-" + std::to_string(::geteuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    if (!is_private_folder(folder)) return std::nullopt;
    return folder;
}

std::optional<std::filesystem::path> settings_folder() {
    if (auto config = absolute_env_path("XDG_CONFIG_HOME")) return *config / "morvex";
    if (auto home = absolute_env_path("HOME")) return *home / ".config" / "morvex";
    return private_folder();
}

std::optional<std::filesystem::path> cache_folder() {
    if (auto cache = absolute_env_path("XDG_CACHE_HOME")) return *cache / "morvex" / "cache";
    if (auto home = absolute_env_path("HOME")) return *home / ".cache" / "morvex" / "cache";
    auto folder = private_folder();
    if (!folder) return std::nullopt;
    return *folder / "cache";
}

std::optional<std::filesystem::path> pictures_folder() {
    if (auto pictures = absolute_env_path("XDG_PICTURES_DIR")) return *pictures;
    if (auto home = absolute_env_path("HOME")) return *home / "Pictures";
    return std::nullopt;
}

}  // namespace morvex

#pragma once

#include <filesystem>
#include <optional>

namespace morvex {

// Per-user folders. None of them is created here except the private fallback
// folder, whose creation is part of making it safe; callers create the rest
// (with all missing parents) when they write.
//
// Linux follows the XDG base directories. A variable counts only when it holds
// an absolute path; a relative one is ignored, as the XDG rules ask. Without
// HOME the folders move under private_folder(), never to a fixed folder of
// /tmp where another user could plant files.

// $XDG_CONFIG_HOME/morvex, else $HOME/.config/morvex, else the private folder.
std::optional<std::filesystem::path> settings_folder();

// $XDG_CACHE_HOME/morvex/cache, else $HOME/.cache/morvex/cache, else the
// private folder's "cache".
std::optional<std::filesystem::path> cache_folder();

// Where view captures go when they cannot be written beside the model:
// $XDG_PICTURES_DIR, else $HOME/Pictures; nothing without either. Not
// created here: a missing folder makes the write fail.
std::optional<std::filesystem::path> pictures_folder();

// $XDG_RUNTIME_DIR/morvex, else /tmp/morvex-<uid>, created with mode 0700 and
// accepted only when it is a real folder (not a link) owned by this user that
// no one else can reach; nothing when that fails.
std::optional<std::filesystem::path> private_folder();

}  // namespace morvex

#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "model/loaded_model.hpp"

namespace morvex {

// The per-user mesh cache: one file per loaded model, named after a key of the
// file's path, size and modification time, the tolerances and the engine.
// Nothing here can make a load fail: every problem reading is a miss, every
// problem writing is ignored, and nothing is logged. MORVEX_NO_CACHE turns the
// cache off.

inline constexpr std::size_t kMaxCacheFiles = 16;

// The cache folder, created with its parents; nothing when it cannot be made.
std::optional<std::filesystem::path> cache_dir();

struct CacheSlot {
    std::filesystem::path file;  // "<key as 16 hex digits>.mesh" in the cache folder
    std::uint64_t key = 0;
};

// The key of a file and where its cache file lives; nothing when the file's
// metadata cannot be read, it was modified before 1970, or there is no folder.
std::optional<CacheSlot> cache_key_path(const std::filesystem::path& path);

// The key alone (no folder needed); nothing in the same cases as above.
std::optional<std::uint64_t> cache_key(const std::filesystem::path& path);

// Where a load reads and then stores its model; nothing when the cache is off
// or the file has no key. A load takes it once, before the file is read, so
// that a file saved during the load is never stored under its new key.
std::optional<CacheSlot> cache_slot(const std::filesystem::path& path);

// The cached model of a file, or nothing on a miss.
std::optional<LoadedModel> cache_read(const std::filesystem::path& path, const CacheSlot& slot);
std::optional<LoadedModel> cache_read(const std::filesystem::path& path);

// Stores a freshly loaded model; every failure is ignored.
void cache_write(const CacheSlot& slot, const LoadedModel& model);
void cache_write(const std::filesystem::path& path, const LoadedModel& model);

// The bytes of a cache file holding the model under the key; nothing when the
// model cannot be held faithfully (an index too large for the format).
std::optional<std::string> encode_cache(const LoadedModel& model, std::uint64_t key);

// The model held by the bytes of a cache file, checked throughout: nothing
// unless the bytes are exactly one well-formed record under the key. The
// report gets the stored counters and flags and from_cache; name, path and
// timings are left to the caller.
std::optional<LoadedModel> decode_cache(std::string_view bytes, std::uint64_t key);

// Keeps the newest kMaxCacheFiles ".mesh" files of the folder and removes
// temporary files that a crashed writer left behind.
void prune_cache(const std::filesystem::path& folder);

}  // namespace morvex

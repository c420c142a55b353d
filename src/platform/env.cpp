#include "platform/env.hpp"

#include <cstdlib>

#include "model/utf8.hpp"

namespace morvex {

std::optional<std::string> env_var(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    std::string text(value);
    if (!is_valid_utf8(text)) return std::nullopt;
    return text;
}

bool env_is_set(const char* name) { return env_var(name).has_value(); }

bool set_env(const char* name, const char* value) { return ::setenv(name, value, 1) == 0; }

}  // namespace morvex

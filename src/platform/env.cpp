#include "platform/env.hpp"

#include <charconv>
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

std::optional<double> parse_number(std::string_view text) {
    std::string_view body = text;
    // from_chars takes a leading minus but not a plus.
    if (!body.empty() && body.front() == '+') {
        body.remove_prefix(1);
        if (body.empty() || body.front() == '-' || body.front() == '+') return std::nullopt;
    }
    if (body.empty()) return std::nullopt;
    double value = 0.0;
    const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
    if (end != body.data() + body.size()) return std::nullopt;
    if (error == std::errc::result_out_of_range) {
        // Too large or too small for a double: take the rounded value (inf or 0).
        return std::strtod(std::string(body).c_str(), nullptr);
    }
    if (error != std::errc{}) return std::nullopt;
    return value;
}

bool set_env(const char* name, const char* value) { return ::setenv(name, value, 1) == 0; }

}  // namespace morvex

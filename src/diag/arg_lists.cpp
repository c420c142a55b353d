#include "diag/arg_lists.hpp"

#include <charconv>
#include <cctype>

#include "loading/env_settings.hpp"

namespace morvex {
namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

template <typename F>
void for_each_piece(std::string_view text, std::string_view separators, F&& f) {
    for (;;) {
        const auto at = text.find_first_of(separators);
        f(trim(text.substr(0, at)));
        if (at == std::string_view::npos) break;
        text.remove_prefix(at + 1);
    }
}

}  // namespace

std::optional<std::uint32_t> parse_u32(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    // from_chars takes no sign for an unsigned type, so only digits get through.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::vector<double> parse_f64_list(std::string_view text) {
    std::vector<double> out;
    for_each_piece(text, ",", [&](std::string_view piece) {
        if (auto value = parse_number(piece)) out.push_back(*value);
    });
    return out;
}

std::vector<std::uint32_t> parse_u32_list(std::string_view text) {
    std::vector<std::uint32_t> out;
    for_each_piece(text, "xX,", [&](std::string_view piece) {
        if (auto value = parse_u32(piece)) out.push_back(*value);
    });
    return out;
}

}  // namespace morvex

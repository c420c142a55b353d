#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace morvex {

// "1, 2,x,3" -> 1, 2, 3: pieces split at ",", trimmed, unparsable ones skipped.
std::vector<double> parse_f64_list(std::string_view text);

// An optional "+" then decimal digits, nothing else, within 32 bits.
std::optional<std::uint32_t> parse_u32(std::string_view text);

// "1600x1200" -> 1600, 1200: pieces split at "x", "X" and ",", trimmed;
// each read as parse_u32 reads a whole value.
std::vector<std::uint32_t> parse_u32_list(std::string_view text);

}  // namespace morvex

#include "model/colour.hpp"

#include <cmath>
#include <unordered_set>

#include "model/loaded_model.hpp"

namespace morvex {

std::uint8_t colour_channel_byte(double c) {
    // NaN fails both comparisons and ends as 0, like a channel below 0.
    if (!(c > 0.0)) return 0;
    if (c > 1.0) c = 1.0;
    return static_cast<std::uint8_t>(std::round(c * 255.0));
}

std::uint32_t colour_key(Rgb colour) {
    return static_cast<std::uint32_t>(colour_channel_byte(colour.r)) << 16 |
           static_cast<std::uint32_t>(colour_channel_byte(colour.g)) << 8 |
           static_cast<std::uint32_t>(colour_channel_byte(colour.b));
}

Rgb colour_from_key(std::uint32_t key) {
    return {static_cast<double>((key >> 16) & 0xff) / 255.0,
            static_cast<double>((key >> 8) & 0xff) / 255.0,
            static_cast<double>(key & 0xff) / 255.0};
}

std::uint64_t count_colours(std::span<const ModelPart> parts) {
    std::unordered_set<std::uint32_t> keys;
    for (const auto& part : parts) keys.insert(colour_key(part.colour));
    return keys.size();
}

}  // namespace morvex

#pragma once

#include <cstdint>
#include <span>

namespace morvex {

struct ModelPart;

// Linear RGB, each channel in 0..1.
struct Rgb {
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The colour of every part whose source gives it none.
inline constexpr Rgb kDefaultGrey{0.72, 0.72, 0.74};

// One channel clamped to 0..1, scaled to 0..255 and rounded half away from zero.
std::uint8_t colour_channel_byte(double c);

// r << 16 | g << 8 | b of the 8-bit channels.
std::uint32_t colour_key(Rgb colour);

// The colour (r/255, g/255, b/255) a part made from a key gets.
Rgb colour_from_key(std::uint32_t key);

// Number of distinct colour keys over the parts.
std::uint64_t count_colours(std::span<const ModelPart> parts);

}  // namespace morvex

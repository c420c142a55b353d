#pragma once

// Small decisions of the viewer that need no window: the multisampling level
// asked for in the environment, the keys, and the window title.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvex {

inline constexpr std::string_view kWindowTitle = "Morvex 0.16.0";

struct MsaaChoice {
    std::uint32_t samples = 4;
    // The number asked for when it is not a supported count (then 4 is used).
    std::optional<std::uint32_t> unsupported;
};

// The value of MORVEX_MSAA (none when unset or not valid text): an unsigned
// 32-bit decimal number with an optional leading "+"; 1 and 4 are taken, any
// other number gives 4 and is reported, anything else gives 4 silently.
MsaaChoice choose_msaa(std::optional<std::string_view> value);

// What a key does, by its physical position (GLFW key codes name positions
// after the US layout, so an AZERTY keyboard fits with the key labelled Q).
enum class KeyAction { None, Fit, Open, Projection, NextRenderMode, Capture, Quit };
KeyAction key_action(int glfw_key);

// Where a click at (x, y) in window pixels lands in a viewport (left, top,
// width, height in pixels), in normalised device coordinates (-1 to 1, y
// up); none when the viewport has no area or the point lies outside it.
struct ClickPoint {
    double x = 0.0;
    double y = 0.0;
};
std::optional<ClickPoint> click_in_viewport(double x, double y, std::uint32_t left, std::uint32_t top,
                                            std::uint32_t width, std::uint32_t height);

// A left press becomes a drag (not a click) once the cursor has moved more
// than 3 pixels away from where it went down.
bool beyond_click_distance(double press_x, double press_y, double x, double y);

// "Morvex 0.16.0", "Morvex 0.16.0 - {model}", or while a file loads
// "Morvex 0.16.0 - lecture de {name}...".
std::string window_title(std::optional<std::string_view> loading_name, std::string_view model_name);

}  // namespace morvex

#pragma once

struct GLFWwindow;

namespace morvex {

// Gives the window its two icons (32 and 128 pixels); an icon the window
// system refuses is left out with a warning.
void window_icons(GLFWwindow* window);

}  // namespace morvex

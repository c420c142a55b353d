#pragma once

// The bridge between the window library (GLFW) and the renderer: which
// instance extensions the window system needs, and how to make a Vulkan
// surface for one window. Kept apart from the renderer so that programs
// without windows do not link the window library.

#include <string>
#include <vector>

#include "render/renderer.hpp"

struct GLFWwindow;

namespace morvex {

// The instance extensions that surfaces of the window library need; empty
// when the library finds no Vulkan loader. GLFW must be initialised.
std::vector<std::string> window_instance_extensions();

// A surface factory for the window, for RenderDeviceOptions::surface.
SurfaceFactory window_surface_factory(GLFWwindow* window);

}  // namespace morvex

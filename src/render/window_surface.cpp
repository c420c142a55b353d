#include "render/window_surface.hpp"

#include <vulkan/vulkan.h>
// After Vulkan's header, so that GLFW declares its surface function.
#include <GLFW/glfw3.h>

#include <cstdint>

#include <fmt/format.h>

namespace morvex {

std::vector<std::string> window_instance_extensions() {
    std::vector<std::string> out;
    std::uint32_t count = 0;
    const char** names = glfwGetRequiredInstanceExtensions(&count);
    if (names == nullptr) return out;
    for (std::uint32_t i = 0; i < count; ++i) out.emplace_back(names[i]);
    return out;
}

SurfaceFactory window_surface_factory(GLFWwindow* window) {
    return [window](void* instance) -> std::expected<std::uint64_t, std::string> {
        VkSurfaceKHR surface = VK_NULL_HANDLE;
        const VkResult r =
            glfwCreateWindowSurface(static_cast<VkInstance>(instance), window, nullptr, &surface);
        if (r != VK_SUCCESS) return std::unexpected(fmt::format("VkResult {}", static_cast<int>(r)));
        return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(surface));
    };
}

}  // namespace morvex

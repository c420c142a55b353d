#include "app/window_icons.hpp"

#include <GLFW/glfw3.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/logging.hpp"

namespace morvex {
namespace {

using Pixel = std::array<std::uint8_t, 4>;

// The placeholder cube seen from a corner: a hexagon of three shaded faces
// with a dark outline on a transparent ground, drawn for any side length.
std::vector<std::uint8_t> cube_icon(int side) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(side) * side * 4, 0);
    const double c = side / 2.0;
    const double r = side * 0.46;
    const double tan30 = std::tan(M_PI / 6.0);
    const double half_width = r * std::cos(M_PI / 6.0);
    const double outline = std::max(1.0, side / 32.0);
    constexpr Pixel top{64, 191, 89, 255}, left{64, 204, 217, 255}, right{204, 89, 204, 255}, ink{26, 26, 36, 255};
    for (int py = 0; py < side; ++py) {
        for (int px = 0; px < side; ++px) {
            const double x = px + 0.5 - c;
            const double y = py + 0.5 - c;
            // Inside the hexagon: two vertical sides and four slanted ones.
            const double slant = std::abs(y) + std::abs(x) * tan30;
            if (std::abs(x) > half_width || slant > r) continue;
            const double edge_distance = std::min(half_width - std::abs(x), (r - slant) * std::cos(M_PI / 6.0));
            Pixel p;
            const double top_line = -std::abs(x) * tan30;  // the two edges that meet at the centre from above
            if (y < top_line) {
                p = top;
            } else {
                p = x < 0 ? left : right;
            }
            const bool on_inner_edge = std::abs(y - top_line) * std::cos(M_PI / 6.0) < outline / 2.0 ||
                                       (y > 0 && std::abs(x) < outline / 2.0);
            if (edge_distance < outline || on_inner_edge) p = ink;
            std::copy(p.begin(), p.end(), rgba.begin() + (static_cast<std::size_t>(py) * side + px) * 4);
        }
    }
    return rgba;
}

}  // namespace

void window_icons(GLFWwindow* window) {
    // The 32-pixel window icon, then the 128-pixel one for the task bar.
    static const std::vector<std::uint8_t> small_icon = cube_icon(32);
    static const std::vector<std::uint8_t> large_icon = cube_icon(128);
    struct Icon {
        int side;
        const std::vector<std::uint8_t>* pixels;
    };
    std::vector<GLFWimage> images;
    std::vector<std::vector<std::uint8_t>> copies;
    copies.reserve(2);
    for (const Icon icon : {Icon{32, &small_icon}, Icon{128, &large_icon}}) {
        const std::size_t expected = static_cast<std::size_t>(icon.side) * icon.side * 4;
        if (icon.pixels->size() != expected) {
            log_for("morvex::app").warn("the {}-pixel icon is unusable: {}", icon.side,
                                        fmt::format("{} bytes instead of {}", icon.pixels->size(), expected));
            continue;
        }
        copies.push_back(*icon.pixels);
        images.push_back({icon.side, icon.side, copies.back().data()});
    }
    if (images.empty()) return;
    glfwGetError(nullptr);  // forget earlier errors: only the icons' own count here
    glfwSetWindowIcon(window, static_cast<int>(images.size()), images.data());
    const char* description = nullptr;
    if (glfwGetError(&description) != GLFW_NO_ERROR) {
        for (const GLFWimage& image : images) {
            log_for("morvex::app").warn("the {}-pixel icon is unusable: {}", image.width,
                                        description != nullptr ? description : "refused by the window system");
        }
    }
}

}  // namespace morvex

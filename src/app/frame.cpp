#include "app/frame.hpp"

#include <GLFW/glfw3.h>

#include <algorithm>

#include "app/navigation.hpp"
#include "platform/logging.hpp"

namespace morvex {

void redraw_frame(ViewerState& state) {
    const auto start = ViewerClock::now();
    int w = 1;
    int h = 1;
    glfwGetFramebufferSize(state.window, &w, &h);
    const auto width = static_cast<std::uint32_t>(std::max(w, 1));
    const auto height = static_cast<std::uint32_t>(std::max(h, 1));

    // The 3D view takes the whole window.
    const ViewportPx viewport{0, 0, width, height};
    if (viewport != state.viewport) {
        state.viewport = viewport;
        place_gizmo(state);
    }

    bool drawn = false;
    if (state.surface_size != std::pair{width, height}) {
        if (auto resized = state.device.resize_window_target(state.surface, width, height); !resized) {
            log_for("morvex").error("{}", resized.error());
        } else {
            state.surface_size = {width, height};
        }
    }
    if (state.surface_size.first != 0) {
        auto presented = state.device.present(state.scene, state.surface);
        if (!presented) log_for("morvex").error("{}", presented.error());
        drawn = presented && *presented;
    }
    // Nothing shown: configure the surface again on the next frame.
    if (!drawn) state.surface_size = {0, 0};

    const auto now = ViewerClock::now();
    const double ms = std::chrono::duration<double, std::milli>(now - start).count();
    state.frame_ms = state.frame_ms == 0.0 ? ms : 0.1 * ms + 0.9 * state.frame_ms;

    if (state.interaction_deadline && now >= *state.interaction_deadline) state.interaction_deadline.reset();
    state.redraw = false;
}

}  // namespace morvex

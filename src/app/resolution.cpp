#include "app/resolution.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/env.hpp"
#include "platform/logging.hpp"

namespace morvex {

DragResolution make_drag_resolution() {
    DragResolution state;
    state.fixed = env_is_set("MORVEX_DRAG_SCALE");
    return state;
}

std::uint32_t drag_level_for(std::optional<std::string_view> drag_scale,
                             std::optional<std::string_view> drag_pixels, std::uint32_t width,
                             std::uint32_t height) {
    if (drag_scale) {
        const auto s = parse_number(*drag_scale);
        if (s) {
            std::uint32_t level = 0;
            for (std::uint32_t i = 1; i < kDragScales.size(); ++i) {
                // Strictly nearer only, so a tie keeps the larger scale.
                if (std::abs(kDragScales[i] - *s) < std::abs(kDragScales[level] - *s)) level = i;
            }
            return level;
        }
    }
    double budget = kDefaultDragPixels;
    if (drag_pixels) {
        const auto p = parse_number(*drag_pixels);
        if (p && *p > 0.0) budget = *p;
    }
    const double pixels = std::max(static_cast<double>(width) * static_cast<double>(height), 1.0);
    const double f = std::sqrt(budget / pixels);
    if (f >= 1.0) return 0;
    if (f >= 0.75) return 1;
    if (f >= 0.5) return 2;
    return 3;
}

std::uint32_t choose_drag_level(std::uint32_t width, std::uint32_t height) {
    const auto scale = env_var("MORVEX_DRAG_SCALE");
    const auto pixels = env_var("MORVEX_DRAG_PIXELS");
    return drag_level_for(scale ? std::optional<std::string_view>(*scale) : std::nullopt,
                          pixels ? std::optional<std::string_view>(*pixels) : std::nullopt, width, height);
}

PixelSize downscale_size(std::uint32_t level, PixelSize size) {
    const double scale = kDragScales[std::min(level, kMaxDragLevel)];
    auto side = [&](std::uint32_t s) {
        const double v = std::clamp(static_cast<double>(s) * scale, 0.0, 4294967295.0);
        return std::max<std::uint32_t>(static_cast<std::uint32_t>(v), 16);
    };
    return {side(size.width), side(size.height)};
}

bool drag_always() { return env_is_set("MORVEX_DRAG_ALWAYS"); }

ResolutionStep update_render_resolution(DragResolution& state, bool moving, bool always, PixelSize viewport) {
    ResolutionStep step;
    if (!state.reduced && (moving || always)) {
        state.level = choose_drag_level(viewport.width, viewport.height);
        const PixelSize reduced = downscale_size(state.level, viewport);
        if (reduced != viewport) {
            log_for("morvex").debug("moving: drawing {}x{} instead of {}x{}", reduced.width, reduced.height,
                                    viewport.width, viewport.height);
        }
        state.reduced = true;
        step.changed = true;
    } else if (state.reduced && !moving && !always) {
        state.level = 0;
        log_for("morvex").debug("still: back to {}x{}", viewport.width, viewport.height);
        state.reduced = false;
        step.changed = true;
    }
    step.render_size = state.reduced ? downscale_size(state.level, viewport) : viewport;
    return step;
}

void raise_level_after_frame(DragResolution& state, bool frame_was_reduced, double frame_ms) {
    if (frame_was_reduced && !state.fixed && frame_ms > kSlowFrameMs) {
        state.level = std::min(state.level + 1, kMaxDragLevel);
    }
}

}  // namespace morvex

// The pure parts of the interface layer: the commands' debug texts and the
// 3D viewport the panels leave free.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ui/ui_command.hpp"
#include "ui/ui_layer.hpp"

namespace morvex {
namespace {

using namespace ui_command;

TEST(UiCommandDebugText, NamesThePayloadAsTheTraceLogShowsIt) {
    const std::vector<std::pair<UiCommand, std::string>> cases{
        {Open{}, "Open"},
        {Quit{}, "Quit"},
        {Fit{}, "Fit"},
        {ResetView{}, "ResetView"},
        {Capture{}, "Capture"},
        {Aspect{2}, "Aspect(2)"},
        {Projection{1}, "Projection(1)"},
        {Background{0}, "Background(0)"},
        {PanelSide{1}, "PanelSide(1)"},
        {Toggle{17}, "Toggle(17)"},
        {Collapse{3}, "Collapse(3)"},
        {Select{4}, "Select(Some(4))"},
        {Select{std::nullopt}, "Select(None)"},
        {Isolate{5}, "Isolate(5)"},
        {ShowAll{}, "ShowAll"},
    };
    for (const auto& [command, text] : cases) EXPECT_EQ(debug_text(command), text);
    // The tags follow the declaration order.
    EXPECT_EQ(UiCommand(Open{}).index(), 0u);
    EXPECT_EQ(UiCommand(ShowAll{}).index(), 13u);
}

TEST(ViewportFromRect, PointsBecomeClampedPixels) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        RectPoints rect;
        float scale;
        std::uint32_t width, height;
        ViewportPx expected;
    };
    const std::vector<Case> cases{
        {"empty: the whole window", RectPoints{}, 1.0f, 1200, 900, {0, 0, 1200, 900}},
        {"empty window", RectPoints{}, 1.0f, 0, 0, {0, 0, 1, 1}},
        {"inverted", {10, 10, 5, 20}, 1.0f, 100, 100, {0, 0, 100, 100}},
        {"scaled and rounded", {10.4f, 52, 700, 580}, 1.5f, 1200, 900, {16, 78, 1034, 792}},
        {"halves away from zero", {0.5f, 1.5f, 10.5f, 20}, 1.0f, 100, 100, {1, 2, 10, 18}},
        {"past the right edge", {100, 0, 2000, 50}, 1.0f, 1200, 900, {100, 0, 1100, 50}},
        {"wholly past it", {1500, 0, 2000, 50}, 1.0f, 1200, 900, {1199, 0, 1, 50}},
        {"negative corner saturates to 0", {-30, -5, 50, 40}, 1.0f, 100, 100, {0, 0, 50, 40}},
        {"huge corner saturates", {0, 0, inf, 1e30f}, 1.0f, 300, 200, {0, 0, 300, 200}},
        {"NaN is not a rectangle", {nan, 0, 10, 10}, 1.0f, 64, 48, {0, 0, 64, 48}},
    };
    for (const Case& c : cases) {
        const ViewportPx v = viewport_from_rect(c.rect, c.scale, c.width, c.height);
        EXPECT_EQ(v, c.expected) << c.what << ": " << v.x << " " << v.y << " " << v.width << " " << v.height;
    }
}

}  // namespace
}  // namespace morvex

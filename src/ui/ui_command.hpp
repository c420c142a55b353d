#pragma once

// What the panels ask of the viewer. The panels never change the viewer's
// state themselves: each wish becomes one command, and the viewer applies a
// frame's commands in the order they were pushed, before it draws the 3D view.

#include <cstddef>
#include <optional>
#include <string>
#include <variant>

namespace morvex {

namespace ui_command {

struct Open {};
struct Quit {};
struct Fit {};
struct ResetView {};
struct Capture {};
// The render mode 0 to 4 (a wider index is capped by the viewer).
struct Aspect {
    std::size_t index = 0;
};
// 0 perspective, any other value orthographic.
struct Projection {
    std::size_t index = 0;
};
// 0 dark, 1 light.
struct Background {
    std::size_t index = 0;
};
// 0 assembly panel at the left, 1 at the right.
struct PanelSide {
    std::size_t index = 0;
};
struct Toggle {
    std::size_t node = 0;
};
struct Collapse {
    std::size_t node = 0;
};
struct Select {
    std::optional<std::size_t> node;
};
struct Isolate {
    std::size_t node = 0;
};
struct ShowAll {};

}  // namespace ui_command

// The alternatives in their fixed order; the index of each is its tag.
using UiCommand =
    std::variant<ui_command::Open, ui_command::Quit, ui_command::Fit, ui_command::ResetView, ui_command::Capture,
                 ui_command::Aspect, ui_command::Projection, ui_command::Background, ui_command::PanelSide,
                 ui_command::Toggle, ui_command::Collapse, ui_command::Select, ui_command::Isolate,
                 ui_command::ShowAll>;

// The command as the trace log writes it: the variant's name, then its
// payload in parentheses, an optional one as Some(n) or None: "Open",
// "Aspect(2)", "Toggle(17)", "Select(Some(4))", "Select(None)".
std::string debug_text(const UiCommand& command);

}  // namespace morvex

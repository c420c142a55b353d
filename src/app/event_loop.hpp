#pragma once

// The viewer's event loop over GLFW. GLFW reports input through callbacks and
// has no redraw event: the callbacks queue window events, the loop hands
// them one by one to handle_event, and a redraw request is a flag that makes
// the loop deliver a redraw event instead of sleeping.

#include <chrono>
#include <filesystem>
#include <optional>
#include <variant>
#include <vector>

#include "app/navigation.hpp"
#include "app/viewer_state.hpp"

namespace morvex {

struct ResizedEvent {
    int width = 0;
    int height = 0;
};
struct CloseRequestedEvent {};
struct KeyEvent {
    KeyInput input;
};
struct CursorMovedEvent {
    double x = 0.0;  // physical pixels
    double y = 0.0;
};
struct MouseWheelEvent {
    WheelDelta delta;
};
struct MouseButtonEvent {
    bool pressed = false;
    MouseButton button = MouseButton::Other;
};
struct RedrawRequestedEvent {};
struct DroppedFileEvent {
    std::filesystem::path path;
};

using WindowEvent = std::variant<ResizedEvent, CloseRequestedEvent, KeyEvent, CursorMovedEvent, MouseWheelEvent,
                                 MouseButtonEvent, RedrawRequestedEvent, DroppedFileEvent>;

// The events the window's callbacks gathered since the loop last looked.
struct WindowEvents {
    std::vector<WindowEvent> queue;
};

// Installs the viewer's callbacks on the window; they append to `events`,
// which must outlive the window's use. Called before the user-interface
// layer is created, whose own callbacks are chained after these.
void install_window_callbacks(GLFWwindow* window, WindowEvents& events);

// Whether the user interface claims the event, and whether it needs a new
// frame for it. A drag in the 3D view keeps every event for the view.
struct UiFilter {
    bool consumed = false;
    bool repaint = false;
};
UiFilter filter_ui_event(ViewerState& state, const WindowEvent& event);

// The loop woke up (an event arrived, or the time it waited for came).
struct WakeEvent {};

using LoopEvent = std::variant<WakeEvent, WindowEvent>;

// What the handler tells the loop after each event.
struct LoopControl {
    bool exit = false;
    bool redraw_requested = false;
    // Sleep until then; none: until the next event.
    std::optional<ViewerClock::time_point> wait_until;
    // While a file loads: when the next frame looks at the loader's channel.
    std::optional<ViewerClock::time_point> load_tick;
};

void handle_event(ViewerState& state, const LoopEvent& event, LoopControl& control);

// Runs the loop over the window until the program ends.
void run_event_loop(ViewerState& state, GLFWwindow* window, WindowEvents& events);

}  // namespace morvex

#pragma once

// The viewer's event loop over GLFW. GLFW reports input through callbacks and
// has no redraw event: the callbacks queue window events, the loop hands
// them one by one to handle_event, and a redraw request is a flag that makes
// the loop deliver a redraw event instead of sleeping.

#include <chrono>
#include <optional>
#include <variant>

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

using WindowEvent = std::variant<ResizedEvent, CloseRequestedEvent, KeyEvent, CursorMovedEvent, MouseWheelEvent,
                                 MouseButtonEvent, RedrawRequestedEvent>;

// The loop woke up (an event arrived, or the time it waited for came).
struct WakeEvent {};

using LoopEvent = std::variant<WakeEvent, WindowEvent>;

// What the handler tells the loop after each event.
struct LoopControl {
    bool exit = false;
    bool redraw_requested = false;
    // Sleep until then; none: until the next event.
    std::optional<ViewerClock::time_point> wait_until;
};

void handle_event(ViewerState& state, const LoopEvent& event, LoopControl& control);

// Runs the loop over the window until the program ends.
void run_event_loop(ViewerState& state, GLFWwindow* window);

}  // namespace morvex

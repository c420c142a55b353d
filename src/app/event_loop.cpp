#include "app/event_loop.hpp"

#include <GLFW/glfw3.h>

#include <vector>

#include "app/frame.hpp"

namespace morvex {
namespace {

struct EventQueue {
    std::vector<WindowEvent> events;
};

EventQueue& queue_of(GLFWwindow* window) { return *static_cast<EventQueue*>(glfwGetWindowUserPointer(window)); }

// Cursor positions come in window coordinates; the view works in pixels of
// the framebuffer, which differ on scaled displays.
std::pair<double, double> pixel_scale(GLFWwindow* window) {
    int ww = 0, wh = 0, fw = 0, fh = 0;
    glfwGetWindowSize(window, &ww, &wh);
    glfwGetFramebufferSize(window, &fw, &fh);
    return {ww > 0 ? static_cast<double>(fw) / ww : 1.0, wh > 0 ? static_cast<double>(fh) / wh : 1.0};
}

void install_callbacks(GLFWwindow* window) {
    glfwSetFramebufferSizeCallback(window, [](GLFWwindow* w, int width, int height) {
        queue_of(w).events.emplace_back(ResizedEvent{width, height});
    });
    glfwSetWindowCloseCallback(window, [](GLFWwindow* w) { queue_of(w).events.emplace_back(CloseRequestedEvent{}); });
    // The window system asks for the contents again (exposed, uncovered).
    glfwSetWindowRefreshCallback(window,
                                 [](GLFWwindow* w) { queue_of(w).events.emplace_back(RedrawRequestedEvent{}); });
    glfwSetKeyCallback(window, [](GLFWwindow* w, int key, int, int action, int) {
        queue_of(w).events.emplace_back(KeyEvent{{key, action != GLFW_RELEASE}});
    });
    glfwSetCursorPosCallback(window, [](GLFWwindow* w, double x, double y) {
        const auto [sx, sy] = pixel_scale(w);
        queue_of(w).events.emplace_back(CursorMovedEvent{x * sx, y * sy});
    });
    // GLFW reports wheel notches as lines.
    glfwSetScrollCallback(window, [](GLFWwindow* w, double x, double y) {
        queue_of(w).events.emplace_back(MouseWheelEvent{{false, x, y}});
    });
    glfwSetMouseButtonCallback(window, [](GLFWwindow* w, int button, int action, int) {
        const MouseButton b = button == GLFW_MOUSE_BUTTON_LEFT     ? MouseButton::Left
                              : button == GLFW_MOUSE_BUTTON_RIGHT  ? MouseButton::Right
                              : button == GLFW_MOUSE_BUTTON_MIDDLE ? MouseButton::Middle
                                                                   : MouseButton::Other;
        queue_of(w).events.emplace_back(MouseButtonEvent{action == GLFW_PRESS, b});
    });
}

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

}  // namespace

void handle_event(ViewerState& state, const LoopEvent& event, LoopControl& control) {
    bool end = false;
    bool resized = false;
    if (const auto* window_event = std::get_if<WindowEvent>(&event)) {
        std::visit(Overloaded{
                       [&](const ResizedEvent&) {
                           state.redraw = true;
                           resized = true;
                       },
                       [&](const CloseRequestedEvent&) { end = true; },
                       [&](const KeyEvent& e) { end = on_key(state, e.input); },
                       [&](const CursorMovedEvent& e) { on_cursor_moved(state, e.x, e.y); },
                       [&](const MouseWheelEvent& e) { on_mouse_wheel(state, e.delta); },
                       [&](const MouseButtonEvent& e) { on_mouse_button(state, e.pressed, e.button); },
                       [&](const RedrawRequestedEvent&) { redraw_frame(state); },
                   },
                   *window_event);
    }

    if (end || state.quit) {
        control.exit = true;
        return;
    }
    const auto now = ViewerClock::now();
    if (resized) {
        control.redraw_requested = true;
    } else if (state.redraw || (state.interaction_deadline && now >= *state.interaction_deadline)) {
        control.redraw_requested = true;
    }
    if (state.interaction_deadline && *state.interaction_deadline > now) {
        control.wait_until = state.interaction_deadline;
    } else {
        control.wait_until.reset();
    }
}

void run_event_loop(ViewerState& state, GLFWwindow* window) {
    EventQueue queue;
    glfwSetWindowUserPointer(window, &queue);
    install_callbacks(window);

    LoopControl control;
    control.redraw_requested = true;
    std::vector<WindowEvent> batch;
    while (!control.exit) {
        // Sleep only when no redraw is pending: until the next event, or until
        // the interaction deadline so that its last frame gets drawn.
        if (control.redraw_requested) {
            glfwPollEvents();
        } else if (control.wait_until) {
            const double seconds = std::chrono::duration<double>(*control.wait_until - ViewerClock::now()).count();
            if (seconds > 0.0) {
                glfwWaitEventsTimeout(seconds);
            } else {
                glfwPollEvents();
            }
        } else {
            glfwWaitEvents();
        }
        handle_event(state, LoopEvent{WakeEvent{}}, control);
        batch.swap(queue.events);
        for (const WindowEvent& e : batch) {
            if (control.exit) break;
            handle_event(state, LoopEvent{e}, control);
        }
        batch.clear();
        if (control.exit) break;
        if (control.redraw_requested) {
            control.redraw_requested = false;
            handle_event(state, LoopEvent{WindowEvent{RedrawRequestedEvent{}}}, control);
        }
    }
    glfwSetWindowUserPointer(window, nullptr);
}

}  // namespace morvex

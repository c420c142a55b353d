#pragma once

// The camera of the 3D view and what the mouse and keys do to it.

#include "app/viewer_state.hpp"

namespace morvex {

enum class MouseButton { Left, Right, Middle, Other };

// A wheel movement in lines (a mouse's notches) or in pixels (a touchpad).
struct WheelDelta {
    bool pixels = false;
    double x = 0.0;
    double y = 0.0;
};

// A key event: the physical key (a GLFW key code) and whether it went down
// (or repeats while held) rather than up.
struct KeyInput {
    int key = -1;
    bool pressed = true;
};

// Frames the model box from the fixed oblique direction; an empty box changes nothing.
void fit_view(ViewerState& state);
// Switches between perspective and orthographic and saves the choice.
void set_projection(ViewerState& state, bool orthographic);
// Puts the orientation gizmo back into the top-right corner of the view.
void place_gizmo(ViewerState& state);

bool on_mouse_button(ViewerState& state, bool pressed, MouseButton button);
bool on_cursor_moved(ViewerState& state, double x, double y);
bool on_mouse_wheel(ViewerState& state, WheelDelta delta);
// True when the program must end (Escape).
bool on_key(ViewerState& state, KeyInput key);

}  // namespace morvex

#pragma once

#include "app/viewer_state.hpp"

namespace morvex {

// One frame: the view's size, the render and the presentation, the frame time.
void redraw_frame(ViewerState& state);

}  // namespace morvex

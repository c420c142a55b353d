#pragma once

// S and the capture command: the 3D view, without the panels, saved as a PNG
// image beside the opened file.

#include "app/viewer_state.hpp"

namespace morvex {

// Renders the scene off-screen at the capture size (the viewport's width
// rounded down to a multiple of 64) from the current camera, reads it back
// and saves it; a failure is logged and shown in the status line.
void capture_view(ViewerState& state);

}  // namespace morvex

#pragma once

// Opening a file, whoever asks: the command line, a file dropped on the
// window, the O key or the interface's open button (through the dialog).

#include <filesystem>

#include "app/viewer_state.hpp"

namespace morvex {

// Starts reading the file on a loader thread of its own. A load already
// running is replaced: its result will never be shown.
void open_file(ViewerState& state, std::filesystem::path path);

// Shows the file dialog and opens the chosen file; refuses while a file is
// being read ("a file is already being read"). Cancelling changes nothing.
void open_file_dialog(ViewerState& state);

}  // namespace morvex

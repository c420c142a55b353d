#pragma once

namespace morvex {

// Lets a windowed program started from a console write its log there: on
// Windows it attaches to the parent's console and points the standard output
// and error handles that are not valid at it; elsewhere standard output and
// error already reach the terminal, so it does nothing.
void attach_parent_console();

}  // namespace morvex

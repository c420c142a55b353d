#pragma once

#include <cstddef>

namespace morvex {

// Asks the system to back a large block that is about to be filled with
// large pages, which take a few hundred times fewer page faults to fill than
// ordinary ones. Blocks below a few megabytes, and systems without the
// advice, are left as they are; the block's content is unchanged either way.
void advise_large_pages(void* data, std::size_t bytes);

}  // namespace morvex

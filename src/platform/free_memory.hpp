#pragma once

namespace morvex {

// Gives the pages of freed memory back to the system. Memory freed on one
// thread stays with the heap that thread allocated it from; other threads
// grow heaps of their own beside it, so after a large reading is freed the
// process would otherwise keep both. A no-op where the allocator has no such
// call.
void return_free_memory();

}  // namespace morvex

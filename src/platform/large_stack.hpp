#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace morvex {

// Runs `work` on a thread of its own whose stack is `stack_bytes` long and
// waits for it to end; for third-party readers that recurse as deep as the
// file they read. The stack is reserved address space: pages are only taken
// as the recursion reaches them. The thread allocates from a heap of its
// own: a caller that frees what the work left should then call
// `return_free_memory`. An exception thrown by `work` is thrown
// again on the calling thread. Fails, with the system's error text, only
// when the thread cannot be started; `work` has not run then.
std::expected<void, std::string> run_with_stack(std::size_t stack_bytes, const std::function<void()>& work);

}  // namespace morvex

#include "platform/free_memory.hpp"

// Any C library header defines the name of the library, which says whether
// the allocator offers a trim.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace morvex {

void return_free_memory() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

}  // namespace morvex

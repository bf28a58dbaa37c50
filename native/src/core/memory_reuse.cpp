#include "core/memory_reuse.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zorvia::core {

void keep_freed_memory_for_reuse() {
#if defined(__GLIBC__)
    // Blocks below this come from the heap rather than from their own mapping, and up to this
    // much free memory stays at the heap's top. Setting either also stops glibc from moving them.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
#endif
}

} // namespace zorvia::core

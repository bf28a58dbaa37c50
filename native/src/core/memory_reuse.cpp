#include "core/memory_reuse.hpp"

#include <cstdlib> // defines __GLIBC__ where glibc is the C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zorvia::core {

void keep_freed_memory_for_reuse() {
#if defined(__GLIBC__)
    // Blocks below 32 MiB (the largest value glibc takes) come from the heap rather than from a
    // mapping of their own, and up to 64 MiB of free memory stays at the heap's top.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

void return_freed_memory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace zorvia::core

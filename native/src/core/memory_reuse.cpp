#include "core/memory_reuse.hpp"

#include <cstdlib> // defines __GLIBC__ where glibc is the C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zorvia::core {

void keep_freed_memory_for_reuse() {
#if defined(__GLIBC__)
    // Blocks below 3 MiB, which a megabyte call's text and its copies are, come from the heap,
    // and up to 64 MiB of free memory stays at the heap's top for the next call. Larger blocks
    // keep mappings of their own that go back to the system when freed: among them the pixel
    // buffers of a window of 1024 x 768 or more, which the toolkit allocates and frees as it
    // draws, and which from the heap would hold some 12 MiB at idle that no trim gives back.
    mallopt(M_MMAP_THRESHOLD, mapped_block_threshold);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

void return_freed_memory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace zorvia::core

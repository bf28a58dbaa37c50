/*
 * Checks through glibc's allocator counters that freed blocks of call size stay in the heap while
 * larger ones are mapped separately and unmapped on free.
 */
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "core/memory_reuse.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zorvia::core {
namespace {

TEST(MemoryReuse, CallSizedBlocksStayInTheHeapAndWindowSizedOnesGoBack) {
#if defined(__GLIBC__)
    // Has to come before the allocations below, since it sets how malloc serves them.
    keep_freed_memory_for_reuse();
    struct Case {
        const char* what;
        std::size_t size;
        bool mapped;
    };
    const Case cases[] = {
        {"the text of a megabyte call", std::size_t{1} << 20U, false},
        {"just below the threshold", mapped_block_threshold - std::size_t{64} * 1024, false},
        // 1280 x 800 RGBA pixels, the window's default size.
        {"a window's pixel buffer", std::size_t{1280} * 800 * 4, true},
        {"a 16 MiB call", std::size_t{16} << 20U, true},
    };
    for (const auto& [what, size, mapped] : cases) {
        SCOPED_TRACE(what);
        // hblks counts the mapped blocks of the whole process, so only its change over one
        // allocation says anything.
        const auto mapped_before = mallinfo2().hblks;
        std::unique_ptr<char, decltype(&std::free)> block(static_cast<char*>(std::malloc(size)),
                                                          &std::free);
        ASSERT_NE(block, nullptr);
        block.get()[size - 1] = 1;
        EXPECT_EQ(mallinfo2().hblks, mapped_before + (mapped ? 1 : 0));
        // arena is the size of the heap outside mapped blocks. Taken while the block is still
        // held, it would shrink at the free if the heap were trimmed.
        const auto heap_before_free = mallinfo2().arena;
        block.reset();
        // A heap block stays for the next call; a mapped one is gone with its pages.
        EXPECT_EQ(mallinfo2().arena, heap_before_free);
        EXPECT_EQ(mallinfo2().hblks, mapped_before);
    }
#else
    GTEST_SKIP() << "only glibc's allocator is tuned";
#endif
}

} // namespace
} // namespace zorvia::core

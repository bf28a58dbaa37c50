#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "core/memory_reuse.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zorvia::core {
namespace {

TEST(MemoryReuse, LargeBlocksComeFromTheHeapAndStayThereWhenFreed) {
#if defined(__GLIBC__)
    keep_freed_memory_for_reuse();
    constexpr std::size_t size = 16U << 20U;
    const auto mapped_before = mallinfo2().hblks;
    std::unique_ptr<char, decltype(&std::free)> block(static_cast<char*>(std::malloc(size)),
                                                      &std::free);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(mallinfo2().hblks, mapped_before) << "the block got a mapping of its own";
    block.get()[size - 1] = 1;
    const auto heap_before_free = mallinfo2().arena;
    block.reset();
    EXPECT_EQ(mallinfo2().arena, heap_before_free) << "freeing it gave the heap back";
#else
    GTEST_SKIP() << "only glibc's allocator is tuned";
#endif
}

} // namespace
} // namespace zorvia::core

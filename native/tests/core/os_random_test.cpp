#include <set>

#include <gtest/gtest.h>

#include "core/os_random.hpp"

namespace zorvia::core {
namespace {

TEST(OsRandom, DrawsDistinctValues) {
    std::set<std::uint64_t> seen;
    for (int i = 0; i < 64; ++i) {
        auto value = random_u64();
        ASSERT_TRUE(value) << value.error();
        seen.insert(*value);
    }
    // 64 draws of 64 bits colliding would mean the source is not random at all.
    EXPECT_EQ(seen.size(), 64U);
}

} // namespace
} // namespace zorvia::core

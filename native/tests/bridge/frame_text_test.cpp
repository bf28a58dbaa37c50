/*
 * Checks how split_frame_text cuts a frame at its first three line feeds into key, URL, id and
 * call text.
 */
#include <gtest/gtest.h>

#include "bridge/frame_text.hpp"

namespace zorvia::bridge {
namespace {

TEST(FrameText, SplitsIntoKeyUrlIdAndCall) {
    // 4294967295 is the largest unsigned 32-bit value, so the id must not lose its top bit.
    const auto frame =
        split_frame_text("k3y\nhttps://a.test/p?q#f\n4294967295\n{\"id\":1}\nmore\n");
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->key, "k3y");
    EXPECT_EQ(frame->url, "https://a.test/p?q#f");
    EXPECT_EQ(frame->id, 4294967295U);
    // Line feeds after the id belong to the call text.
    EXPECT_EQ(frame->call, "{\"id\":1}\nmore\n");

    // The key and the call text may be empty; the id may not.
    const auto empty = split_frame_text("\n\n0\n");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->key, "");
    EXPECT_EQ(empty->call, "");
}

TEST(FrameText, RefusesMissingFieldsAndIdsThatAreNotU32) {
    // "key\nurl\n7" lacks the line feed after the id, and 4294967296 is one too large.
    for (const std::string_view text :
         {"", "key", "key\nurl", "key\nurl\n7", "key\nurl\n\n{}", "key\nurl\n-1\n{}",
          "key\nurl\n+1\n{}", "key\nurl\n 1\n{}", "key\nurl\n4294967296\n{}", "key\nurl\n1x\n{}",
          "key\nurl\n0x10\n{}"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(split_frame_text(text));
    }
}

} // namespace
} // namespace zorvia::bridge

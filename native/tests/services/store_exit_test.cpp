/*
 * Checks what the exit notification leaves on disk. Each test opens several stores in one harness,
 * calls exit(), which notifies the service and then empties the resource table, and afterwards
 * reads the files, the write count and the log.
 */
#include <chrono>

#include <gtest/gtest.h>

#include "store_test_support.hpp"

namespace zorvia::services::store {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::read_text;
using testing::StoreHarness;

TEST(StoreExit, WritesEveryOpenStoreOnceBeforeTheTablesEmpty) {
    StoreHarness harness;
    const auto pending = harness.load("pending.json");
    ASSERT_TRUE(harness.call("set", {{"rid", pending}, {"key", "k"}, {"value", 1}}));
    // Nothing is set in this store, yet exit writes it as an empty object; being open is enough.
    const auto untouched = harness.load("untouched.json", {{"autoSave", false}});
    const auto closed = harness.load("closed.json", {{"autoSave", false}});
    ASSERT_TRUE(harness.call("set", {{"rid", closed}, {"key", "lost"}, {"value", 1}}));
    ASSERT_TRUE(bridge::close_resource(closed, {&harness.host().app_resources()}).has_value());
    (void)untouched;

    // Two stores are still in the table, pending and untouched, hence two writes. The closed one
    // has left it, so its unsaved entry never reaches the disk.
    harness.exit();
    // Written on the calling thread, before exit returned.
    EXPECT_EQ(harness.writes(), 2U);
    EXPECT_EQ(read_text(harness.file("pending.json")), "{\n  \"k\": 1\n}");
    EXPECT_EQ(read_text(harness.file("untouched.json")), "{}");
    EXPECT_FALSE(std::filesystem::exists(harness.file("closed.json")));
    // The cancelled auto-save never writes a second time.
    harness.timers().advance(1s);
    EXPECT_EQ(harness.writes(), 2U);
    EXPECT_TRUE(harness.log().empty());
}

TEST(StoreExit, AFailedWriteIsLoggedAndTheOthersStillWrite) {
    StoreHarness harness;
    const auto blocked = harness.load("blocked.json");
    const auto fine = harness.load("fine.json");
    ASSERT_TRUE(harness.call("set", {{"rid", blocked}, {"key", "k"}, {"value", 1}}));
    ASSERT_TRUE(harness.call("set", {{"rid", fine}, {"key", "k"}, {"value", 2}}));
    // A folder at the store's own path makes the write fail, while fine.json beside it stays
    // writable.
    std::filesystem::create_directories(harness.file("blocked.json"));

    harness.exit();
    ASSERT_EQ(harness.log().size(), 1U);
    EXPECT_EQ(harness.log()[0], "failed to save store " + harness.file("blocked.json").string() +
                                    " with error Is a directory (os error 21)");
    EXPECT_EQ(read_text(harness.file("fine.json")), "{\n  \"k\": 2\n}");
}

} // namespace
} // namespace zorvia::services::store

/*
 * Checks when a store writes its file by itself after a change, and when it does not. Each test
 * loads a store through StoreHarness, changes it with bridge commands and moves the harness's
 * timers forward by hand, so that waits are exact and take no real time; only the last test uses
 * real timers. The number of writes, the timer counts and the file's content together show whether
 * a change was written at once, after the delay or not at all.
 */
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "store_test_support.hpp"

namespace zorvia::services::store {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::read_text;
using testing::StoreHarness;

void set(StoreHarness& harness, bridge::ResourceId rid, const std::string& key, json value) {
    // ASSERT_TRUE leaves only this helper: a failed set marks the test as failed, but the caller
    // goes on.
    auto done = harness.call("set", {{"rid", rid}, {"key", key}, {"value", std::move(value)}});
    ASSERT_TRUE(done.has_value()) << done.error();
}

// The changes come 50 ms apart, less than the default delay of 100 ms, so each one pushes the
// write further back. The loop ends 50 ms after the last change; 49 ms more makes 99 and must not
// write, and the next millisecond must.
TEST(StoreAutoSave, ABurstIsWrittenOnceOneDelayAfterItsLastChange) {
    StoreHarness harness;
    const auto rid = harness.load("settings.json");
    for (int i = 0; i < 10; ++i) {
        set(harness, rid, "k", i);
        harness.timers().advance(50ms);
    }
    EXPECT_EQ(harness.writes(), 0U);
    harness.timers().advance(49ms);
    EXPECT_EQ(harness.writes(), 0U);
    harness.timers().advance(1ms);
    EXPECT_EQ(harness.writes(), 1U);
    EXPECT_EQ(read_text(harness.file("settings.json")), "{\n  \"k\": 9\n}");
    // A long wait with no new change shows that the timer does not repeat.
    harness.timers().advance(10s);
    EXPECT_EQ(harness.writes(), 1U);
    // All ten changes count as one started timer.
    EXPECT_EQ(harness.timers().started(), 1U);
}

TEST(StoreAutoSave, TheDelayOptionSetsTheWait) {
    struct Case {
        json auto_save;
        std::chrono::milliseconds delay;
    };
    // `true` means the default of 100 ms and a number is taken as milliseconds. Each case stops
    // one millisecond short of its delay, which for a delay of 1 is no advance at all, and then
    // crosses it.
    for (const auto& test : {Case{true, 100ms}, Case{500, 500ms}, Case{1, 1ms}}) {
        SCOPED_TRACE(test.auto_save.dump());
        StoreHarness harness;
        const auto rid = harness.load("settings.json", {{"autoSave", test.auto_save}});
        set(harness, rid, "k", 1);
        harness.timers().advance(test.delay - 1ms);
        EXPECT_EQ(harness.writes(), 0U);
        harness.timers().advance(1ms);
        EXPECT_EQ(harness.writes(), 1U);
    }
}

TEST(StoreAutoSave, DelayZeroWritesBeforeTheCommandAnswers) {
    StoreHarness harness;
    const auto rid = harness.load("settings.json", {{"autoSave", 0}});
    set(harness, rid, "a", 1);
    // No timer has been advanced, so the write happened inside the command itself. The count of 0
    // started timers at the end confirms that none was involved.
    EXPECT_EQ(harness.writes(), 1U);
    EXPECT_EQ(read_text(harness.file("settings.json")), "{\n  \"a\": 1\n}");
    ASSERT_TRUE(harness.call("delete", {{"rid", rid}, {"key", "a"}}));
    EXPECT_EQ(read_text(harness.file("settings.json")), "{}");
    EXPECT_EQ(harness.writes(), 2U);
    EXPECT_EQ(harness.timers().started(), 0U);
}

TEST(StoreAutoSave, OffMeansOnlySaveAndExitWrite) {
    StoreHarness harness;
    const auto rid = harness.load("settings.json", {{"autoSave", false}});
    set(harness, rid, "a", 1);
    // An hour is far beyond any delay used here, so a timer started by mistake would show up as a
    // write.
    harness.timers().advance(1h);
    EXPECT_EQ(harness.writes(), 0U);
    ASSERT_TRUE(harness.call("save", {{"rid", rid}}));
    EXPECT_EQ(harness.writes(), 1U);

    // A release with nothing pending writes nothing: the unsaved change is gone.
    set(harness, rid, "b", 2);
    ASSERT_TRUE(bridge::close_resource(rid, {&harness.host().app_resources()}).has_value());
    // Still the one write from the explicit save, so the file keeps "a" and never sees "b".
    EXPECT_EQ(harness.writes(), 1U);
    EXPECT_EQ(read_text(harness.file("settings.json")), "{\n  \"a\": 1\n}");
}

TEST(StoreAutoSave, SaveCancelsThePendingWriteThenWrites) {
    StoreHarness harness;
    const auto rid = harness.load("settings.json");
    set(harness, rid, "school_key", "demo");
    ASSERT_TRUE(harness.call("save", {{"rid", rid}}));
    EXPECT_EQ(harness.writes(), 1U);
    // Without the cancellation the old timer would write the same content a second time during the
    // second that follows.
    EXPECT_EQ(harness.timers().running(), 0U);
    harness.timers().advance(1s);
    EXPECT_EQ(harness.writes(), 1U);
    EXPECT_EQ(read_text(harness.file("settings.json")), "{\n  \"school_key\": \"demo\"\n}");
}

TEST(StoreAutoSave, ReleaseWritesOnlyWhenASaveWasPending) {
    StoreHarness harness;
    const auto rid = harness.load("settings.json");
    set(harness, rid, "a", 1);
    ASSERT_TRUE(bridge::close_resource(rid, {&harness.host().app_resources()}).has_value());
    // Closing the resource writes the pending change at once, without waiting for the delay. The
    // advance below then shows that the timer does not write it again.
    EXPECT_EQ(harness.writes(), 1U);
    EXPECT_EQ(read_text(harness.file("settings.json")), "{\n  \"a\": 1\n}");
    harness.timers().advance(1s);
    EXPECT_EQ(harness.writes(), 1U);

    // Loading alone leaves nothing pending, so this second release must not touch the file. A new
    // id is needed because the first one was closed.
    const auto reopened = harness.load("settings.json");
    ASSERT_TRUE(bridge::close_resource(reopened, {&harness.host().app_resources()}).has_value());
    EXPECT_EQ(harness.writes(), 1U);
}

TEST(StoreAutoSave, WhichChangesStartIt) {
    StoreHarness harness;
    const auto rid = harness.load("settings.json");
    ASSERT_TRUE(harness.call("delete", {{"rid", rid}, {"key", "absent"}}));
    // Deleting a key that is not there changes nothing and so starts no timer.
    EXPECT_EQ(harness.timers().started(), 0U);
    // Clearing an empty store changes nothing, yet writes "{}" after the delay.
    ASSERT_TRUE(harness.call("clear", {{"rid", rid}}));
    EXPECT_EQ(harness.timers().running(), 1U);
    harness.timers().advance(100ms);
    EXPECT_EQ(read_text(harness.file("settings.json")), "{}");
    ASSERT_TRUE(harness.call("reset", {{"rid", rid}}));
    // The timer of the clear has already fired, so the one running here can only come from the
    // reset.
    EXPECT_EQ(harness.timers().running(), 1U);
    // Reads and reloads never do.
    harness.timers().advance(100ms);
    for (const auto* command : {"keys", "values", "entries", "length", "reload"}) {
        ASSERT_TRUE(harness.call(command, {{"rid", rid}})) << command;
    }
    // The reset's write was let through before the loop; a timer running now would have to come
    // from one of the commands in it. The 2 writes are those of clear and reset.
    EXPECT_EQ(harness.timers().running(), 0U);
    EXPECT_EQ(harness.writes(), 2U);
}

TEST(StoreAutoSave, AFailedAutoSaveIsSilentAndTheNextOneTriesAgain) {
    StoreHarness harness;
    const auto rid = harness.load("settings.json");
    // A folder where the file should be makes the rename fail.
    std::filesystem::create_directories(harness.file("settings.json"));
    set(harness, rid, "a", 1);
    harness.timers().advance(100ms);
    // Only successful writes are counted, and the folder in the way is still there.
    EXPECT_EQ(harness.writes(), 0U);
    EXPECT_TRUE(std::filesystem::is_directory(harness.file("settings.json")));
    // The failed write does not undo the change in memory: the key is still found with its value.
    EXPECT_EQ(*harness.call("get", {{"rid", rid}, {"key", "a"}}), json::array({1, true}));

    // Frees the path again. The next change then writes the whole store, so "a", which failed
    // before, reaches the file together with "b".
    std::filesystem::remove(harness.file("settings.json"));
    set(harness, rid, "b", 2);
    harness.timers().advance(100ms);
    EXPECT_EQ(read_text(harness.file("settings.json")), "{\n  \"a\": 1,\n  \"b\": 2\n}");
}

// The real timers on worker threads. The delay is long next to a burst of a few sets, so the
// burst always falls inside one wait; the test only waits for the write to happen.
TEST(StoreAutoSave, RealTimersWriteABurstOnce) {
    StoreHarness harness(false);
    const auto rid = harness.load("settings.json", {{"autoSave", 500}});
    for (int i = 0; i < 20; ++i) {
        set(harness, rid, "k", i);
    }
    // Polls for at most 200 × 50 ms = 10 s and stops at the first write, so the test is quick when
    // all is well and still ends when no write comes.
    for (int waited = 0; harness.writes() == 0 && waited < 200; ++waited) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(harness.writes(), 1U);
    EXPECT_EQ(read_text(harness.file("settings.json")), "{\n  \"k\": 19\n}");

    // A save while a real timer is pending cancels it.
    set(harness, rid, "k", 20);
    ASSERT_TRUE(harness.call("save", {{"rid", rid}}));
    // The second write is the explicit save, which is done when the command returns. Stopping the
    // workers afterwards must not add a third.
    EXPECT_EQ(harness.writes(), 2U);
    harness.host().workers().stop();
    EXPECT_EQ(harness.writes(), 2U);
}

} // namespace
} // namespace zorvia::services::store

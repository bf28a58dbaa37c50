/*
 * Runs four threads against one store service and judges the outcome afterwards. Each thread draws
 * a path, load options and an operation from its own random generator, loads the store and then
 * uses the returned id at once. The threads share the harness, an atomic count of unexpected
 * errors and one text slot each. Only after they have joined does the test check the count, shut
 * the harness down and parse the files left on disk.
 */
#include <atomic>
#include <barrier>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "services/store/settings_format.hpp"
#include "store_test_support.hpp"

namespace zorvia::services::store {
namespace {

using nlohmann::json;
using testing::StoreHarness;

// Only the two fixed ends are compared, so the text matches whatever id stands between them.
bool is_invalid_id(const std::string& error) {
    return error.starts_with("The resource id ") && error.ends_with(" is invalid.");
}

// Pages on several threads open, change, save, reload and close the same few stores with the
// real auto-save timers running, while events look up their ids: every lock path of the service
// at once. Under ThreadSanitizer this is the race and lock-order check; here it checks that only
// closed ids ever fail and that every file still parses.
TEST(StoreConcurrency, PagesWorkingOnSharedStoresAtOnce) {
    StoreHarness harness(false);
    const std::vector<std::string> paths = {"settings.json", "a/b.json", "c.json"};
    constexpr int pages = 4;
    constexpr int steps = 300;
    // The barrier opens when four threads have arrived, so the count must equal the number of
    // threads started below. With fewer threads they would wait for good.
    std::barrier start(pages);
    std::atomic<int> unexpected{0};
    std::vector<std::string> first_unexpected(pages);

    const auto page = [&](int index) {
        // Fixed seeds, 1, 7920, 15839 and 23758 for indexes 0 to 3, give each page its own
        // sequence of draws. The interleaving still varies, and a failed load skips the remaining
        // draws of its step, so runs are not identical.
        std::mt19937 random(static_cast<unsigned>(index) * 7919U + 1U);
        start.arrive_and_wait();
        for (int step = 0; step < steps; ++step) {
            const std::string& path = paths[random() % paths.size()];
            json options = json::object();
            switch (random() % 4) {
            case 0:
                options["autoSave"] = 0;
                break;
            case 1:
                options["autoSave"] = 1;
                break;
            case 2:
                options["autoSave"] = false;
                break;
            default:
                break;
            }
            if (random() % 20 == 0) {
                options["createNew"] = true;
            }
            auto rid = harness.call("load", {{"path", path}, {"options", options}});
            if (!rid) {
                unexpected += is_invalid_id(rid.error()) ? 0 : 1;
                continue;
            }
            // Only the keys "a" to "e" occur, so pages often touch the same entry.
            const std::string key = std::string(1, static_cast<char>('a' + random() % 5));
            CommandResult answer;
            // Three of the twelve values choose "set", so about a quarter of the operations change
            // an entry, while about one in twelve closes the store under pages that may still hold
            // its id.
            switch (random() % 12) {
            case 0:
            case 1:
            case 2:
                answer = harness.call("set", {{"rid", *rid}, {"key", key}, {"value", step}});
                break;
            case 3:
                answer = harness.call("get", {{"rid", *rid}, {"key", key}});
                break;
            case 4:
                answer = harness.call("delete", {{"rid", *rid}, {"key", key}});
                break;
            case 5:
                answer = harness.call("entries", {{"rid", *rid}});
                break;
            case 6:
                answer = harness.call("clear", {{"rid", *rid}});
                break;
            case 7:
                answer = harness.call("reset", {{"rid", *rid}});
                break;
            case 8:
                answer = harness.call("save", {{"rid", *rid}});
                break;
            case 9:
                answer = harness.call("reload", {{"rid", *rid}});
                // A file not written yet is an answer too.
                if (!answer && answer.error().ends_with("(os error 2)")) {
                    answer = nullptr;
                }
                break;
            case 10:
                answer = harness.call("get_store", {{"path", path}});
                break;
            default: {
                // Closing is not a store command but goes through the bridge. Its result is turned
                // into a CommandResult so that the check after the switch covers it as well.
                auto closed = bridge::close_resource(rid->get<bridge::ResourceId>(),
                                                     {&harness.host().app_resources()});
                answer = closed ? CommandResult(nullptr)
                                : CommandResult(std::unexpected(closed.error()));
            }
            }
            if (!answer && !is_invalid_id(answer.error())) {
                // fetch_add returns the old count, so only the thread that finds 0 here stores its
                // text. It writes to the slot of its own index, which is why the vector needs no
                // lock.
                if (unexpected.fetch_add(1) == 0) {
                    first_unexpected[index] = answer.error();
                }
            }
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(pages);
    for (int index = 0; index < pages; ++index) {
        threads.emplace_back(page, index);
    }
    // The threads use locals of this test by reference, and the text slots are read without a
    // lock, so both need the joins to come first.
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(unexpected.load(), 0)
        << first_unexpected[0] << first_unexpected[1] << first_unexpected[2] << first_unexpected[3];

    // Exit and the stop of the workers come before the files are read, so that the check looks at
    // the final state and not at a save under way.
    harness.exit();
    harness.host().workers().stop();
    for (const auto& path : paths) {
        SCOPED_TRACE(path);
        const auto file = harness.file(path);
        // A path without a file is accepted, since random draws do not guarantee a save for it.
        if (std::filesystem::exists(file)) {
            auto read = read_settings(testing::read_text(file));
            EXPECT_TRUE(read.has_value()) << read.error();
        }
    }
    // Guards against an empty success: a run that wrote nothing or announced no change would have
    // tested little.
    EXPECT_GT(harness.writes(), 0U);
    EXPECT_FALSE(harness.changes().empty());
}

} // namespace
} // namespace zorvia::services::store

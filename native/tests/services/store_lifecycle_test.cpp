/*
 * Checks how a store is opened, shared, replaced, reloaded and closed, and when its file is read
 * or written. Tests drive a harness by command, put file content on disk where a case needs it,
 * and compare entries, ids and traffic counts. The counts show what entries alone can't, such as a
 * second load that never went to the disk. Closing goes through the resource table, not through a
 * store command.
 */
#include <barrier>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "services/store/store.hpp"
#include "store_test_support.hpp"

namespace zorvia::services::store {
namespace {

using nlohmann::json;
using testing::read_text;
using testing::StoreHarness;
using testing::write_text;

// Turns the [key, value] pairs of the entries command into one object, so tests compare content
// without regard to order.
json entries_of(StoreHarness& harness, bridge::ResourceId rid) {
    auto pairs = harness.call("entries", {{"rid", rid}});
    EXPECT_TRUE(pairs.has_value()) << pairs.error();
    json object = json::object();
    for (const auto& pair : *pairs) {
        object[pair[0].get<std::string>()] = pair[1];
    }
    return object;
}

// ASSERT_TRUE returns from this helper only; after a failure the calling test runs on.
void close_store(StoreHarness& harness, bridge::ResourceId rid) {
    ASSERT_TRUE(bridge::close_resource(rid, {&harness.host().app_resources()}).has_value());
}

TEST(StoreLifecycle, FirstRunOpensEmptyAndTheFileAppearsAtExit) {
    StoreHarness harness;
    const auto rid = harness.load("settings.json");
    EXPECT_EQ(*harness.call("get", {{"rid", rid}, {"key", "school_key"}}),
              json::array({nullptr, false}));
    // Opening a store whose file is missing must not create even the folder.
    EXPECT_FALSE(std::filesystem::exists(harness.data_folder()));
    // The store was never changed, and exit writes it all the same.
    harness.exit();
    EXPECT_EQ(read_text(harness.file("settings.json")), "{}");
}

TEST(StoreLifecycle, OpeningLaysTheFileOverTheDefaultsOrReplacesThem) {
    struct Case {
        std::string name;
        json options;
        json expected;
    };
    // The file holds a=1 and b=2. Merged with defaults b=9 and c=3, b stays 2 because the file
    // wins, and c=3 is filled in. overrideDefaults leaves c out, and createNew skips the file, so
    // only its default remains.
    const std::vector<Case> cases = {
        {"no options", nullptr, {{"a", 1}, {"b", 2}}},
        {"defaults merged", {{"defaults", {{"b", 9}, {"c", 3}}}}, {{"a", 1}, {"b", 2}, {"c", 3}}},
        {"override drops defaults",
         {{"defaults", {{"b", 9}, {"c", 3}}}, {"overrideDefaults", true}},
         {{"a", 1}, {"b", 2}}},
        {"createNew reads nothing", {{"defaults", {{"c", 3}}}, {"createNew", true}}, {{"c", 3}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        StoreHarness harness;
        write_text(harness.file("s.json"), R"({"a":1,"b":2})");
        const auto rid = harness.load("s.json", test.options);
        EXPECT_EQ(entries_of(harness, rid), test.expected);
    }
}

TEST(StoreLifecycle, SpellingsOfOnePathShareOneStore) {
    StoreHarness harness;
    const auto rid = harness.load("dir/settings.json");
    EXPECT_EQ(harness.load("./dir//settings.json"), rid);
    EXPECT_EQ(harness.load("dir/./settings.json"), rid);
    EXPECT_NE(harness.load("dir/Settings.json"), rid);
    // One read for settings.json and one for Settings.json, a different store because case counts.
    // The other two spellings found the open store. Neither file exists here; the attempt to read
    // is counted all the same.
    EXPECT_EQ(harness.reads(), 2U);
}

TEST(StoreLifecycle, ReopeningAnOpenStoreKeepsMemoryAndIgnoresNewOptions) {
    StoreHarness harness;
    const auto rid = harness.load("settings.json", {{"autoSave", false}});
    ASSERT_TRUE(harness.call("set", {{"rid", rid}, {"key", "a"}, {"value", 1}}));
    // Changes the file behind the open store: a second read would show up as a=2 and b=2.
    write_text(harness.file("settings.json"), R"({"a":2,"b":2})");

    // autoSave is a number here, yet the load succeeds, since the options have no effect on a
    // store that is already open.
    EXPECT_EQ(harness.load("settings.json", {{"defaults", {{"d", 1}}}, {"autoSave", 0}}), rid);
    EXPECT_EQ(entries_of(harness, rid), (json{{"a", 1}}));
    // Still auto-save off: a change writes nothing.
    ASSERT_TRUE(harness.call("set", {{"rid", rid}, {"key", "c"}, {"value", 1}}));
    EXPECT_EQ(harness.writes(), 0U);
    EXPECT_EQ(harness.reads(), 1U);
}

TEST(StoreLifecycle, CloseInvalidatesTheIdAndReopeningReadsTheFileAgain) {
    StoreHarness harness;
    const auto rid = harness.load("settings.json");
    ASSERT_TRUE(harness.call("set", {{"rid", rid}, {"key", "k"}, {"value", "v"}}));
    ASSERT_TRUE(harness.call("save", {{"rid", rid}}));
    close_store(harness, rid);

    EXPECT_EQ(harness.call("get", {{"rid", rid}, {"key", "k"}}).error(),
              "The resource id " + std::to_string(rid) + " is invalid.");
    EXPECT_EQ(*harness.call("get_store", {{"path", "settings.json"}}), json(nullptr));

    // Differs from the saved value, so the entries show whether they came from the disk or from
    // the closed store.
    write_text(harness.file("settings.json"), R"({"k":"from disk"})");
    const auto reopened = harness.load("settings.json");
    EXPECT_NE(reopened, rid);
    EXPECT_EQ(entries_of(harness, reopened), (json{{"k", "from disk"}}));
    EXPECT_EQ(harness.reads(), 2U);
}

TEST(StoreLifecycle, CreateNewReplacesTheOpenStoreWithoutTouchingTheFile) {
    StoreHarness harness;
    write_text(harness.file("settings.json"), R"({"old":true})");
    // With autoSave off the old store writes nothing by itself, so the file text must stay as it
    // is until the save at the end.
    const auto old_rid = harness.load("settings.json", {{"autoSave", false}});
    ASSERT_TRUE(harness.call("set", {{"rid", old_rid}, {"key", "unsaved"}, {"value", 1}}));

    const auto new_rid =
        harness.load("settings.json", {{"createNew", true}, {"defaults", {{"x", 1}}}});
    EXPECT_NE(new_rid, old_rid);
    // The replaced store's id stops working: a page still holding it gets an error, not the
    // successor's data.
    EXPECT_FALSE(harness.call("length", {{"rid", old_rid}}).has_value());
    EXPECT_EQ(entries_of(harness, new_rid), (json{{"x", 1}}));
    EXPECT_EQ(*harness.call("get_store", {{"path", "settings.json"}}), json(new_rid));
    EXPECT_EQ(read_text(harness.file("settings.json")), R"({"old":true})");
    // The one read belongs to the first load; createNew adds none.
    EXPECT_EQ(harness.reads(), 1U);

    // Saving writes the new store's entries as the whole file, so the old key disappears only now.
    ASSERT_TRUE(harness.call("save", {{"rid", new_rid}}));
    EXPECT_EQ(read_text(harness.file("settings.json")), "{\n  \"x\": 1\n}");
}

TEST(StoreLifecycle, GetStoreOpensNothing) {
    StoreHarness harness;
    EXPECT_EQ(*harness.call("get_store", {{"path", "settings.json"}}), json(nullptr));
    // Asking for a store must not leave one in the table as a side effect.
    EXPECT_EQ(harness.host().app_resources().size(), 0U);
    const auto rid = harness.load("settings.json");
    EXPECT_EQ(*harness.call("get_store", {{"path", "./settings.json"}}), json(rid));
    EXPECT_EQ(harness.call("get_store", {{"path", "../settings.json"}}).error(),
              "The store path \"../settings.json\" is refused: a \"..\" component would leave the "
              "application data folder.");
}

TEST(StoreLifecycle, PagesOpeningOnePathAtOnceGetOneStoreAndOneRead) {
    StoreHarness harness;
    write_text(harness.file("settings.json"), R"({"k":1})");
    constexpr int pages = 8;
    // Holds each thread until all 8 have arrived, so the loads overlap as much as possible.
    std::barrier start(pages);
    std::vector<std::uint32_t> ids(pages);
    std::vector<std::thread> threads;
    for (int page = 0; page < pages; ++page) {
        threads.emplace_back([&, page] {
            start.arrive_and_wait();
            auto rid = harness.call("load", {{"path", "settings.json"}});
            // Each thread writes its own element, so the vector needs no lock. A failed load
            // leaves 0.
            ids[page] = rid ? rid->get<std::uint32_t>() : 0;
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(std::set<std::uint32_t>(ids.begin(), ids.end()).size(), 1U);
    // If every load failed, the set would hold just 0 and still have size 1; this check rules that
    // out.
    EXPECT_NE(ids[0], 0U);
    EXPECT_EQ(harness.reads(), 1U);
    EXPECT_EQ(harness.host().app_resources().size(), 1U);
}

TEST(StoreLifecycle, ReloadMergesOrReplacesAndKeepsEntriesOnFailure) {
    StoreHarness harness;
    const auto rid = harness.load("settings.json", {{"defaults", {{"d", 0}}}, {"autoSave", false}});
    ASSERT_TRUE(harness.call("set", {{"rid", rid}, {"key", "since"}, {"value", 1}}));

    // With autoSave off the file was never written, so this reload fails and must leave memory as
    // it was.
    EXPECT_EQ(harness.call("reload", {{"rid", rid}}).error(),
              "No such file or directory (os error 2)");
    EXPECT_EQ(entries_of(harness, rid), (json{{"d", 0}, {"since", 1}}));

    write_text(harness.file("settings.json"), R"({"f":1,"d":5})");
    ASSERT_TRUE(harness.call("reload", {{"rid", rid}}));
    // The file's d=5 replaces 0 and f is added; since is not in the file and survives the merge.
    EXPECT_EQ(entries_of(harness, rid), (json{{"d", 5}, {"f", 1}, {"since", 1}}));
    // With ignoreDefaults the file becomes the whole content, so since is dropped.
    ASSERT_TRUE(harness.call("reload", {{"rid", rid}, {"ignoreDefaults", true}}));
    EXPECT_EQ(entries_of(harness, rid), (json{{"d", 5}, {"f", 1}}));

    // Valid JSON, but not an object: the reload fails and the entries from before stay.
    write_text(harness.file("settings.json"), "[1]");
    auto failed = harness.call("reload", {{"rid", rid}});
    EXPECT_EQ(failed.error(), "Failed to deserialize store. expected an object at the top level, "
                              "found array at line 1, column 1");
    EXPECT_EQ(entries_of(harness, rid), (json{{"d", 5}, {"f", 1}}));
    // Reloading sends no events and writes nothing.
    EXPECT_EQ(harness.changes().size(), 1U);
    EXPECT_EQ(harness.writes(), 0U);
}

TEST(StoreLifecycle, AFileThatDoesNotParseIsCopiedAsideBeforeTheFirstWrite) {
    // Empty, an array, cut short, led by a byte order mark, and holding a byte that is not valid
    // UTF-8.
    const std::vector<std::string> damaged = {"", "[]", "{\"a\":", "\xEF\xBB\xBF{}",
                                              "{\"a\":\"\xff\"}"};
    for (const auto& bytes : damaged) {
        SCOPED_TRACE(bytes);
        StoreHarness harness;
        write_text(harness.file("settings.json"), bytes);
        // Damaged content does not make load fail; the store starts from its defaults.
        const auto rid = harness.load("settings.json", {{"defaults", {{"d", 1}}}});
        EXPECT_EQ(entries_of(harness, rid), (json{{"d", 1}}));
        // Opening alone leaves it as it was.
        EXPECT_EQ(read_text(harness.file("settings.json")), bytes);

        // The first save copies the damaged file aside. The second finds a file that parses and
        // must not add another copy, which is why exactly one is expected below.
        ASSERT_TRUE(harness.call("save", {{"rid", rid}}));
        ASSERT_TRUE(harness.call("save", {{"rid", rid}}));
        std::vector<std::filesystem::path> copies;
        for (const auto& item : std::filesystem::directory_iterator(harness.data_folder())) {
            if (item.path().filename().string().starts_with("settings.json.corrupt-")) {
                copies.push_back(item.path());
            }
        }
        ASSERT_EQ(copies.size(), 1U);
        EXPECT_EQ(read_text(copies[0]), bytes);
        // <name>.corrupt-YYYYMMDDTHHMMSSZ
        EXPECT_EQ(copies[0].filename().string().size(),
                  std::string("settings.json.corrupt-").size() + 16);
        EXPECT_EQ(read_text(harness.file("settings.json")), "{\n  \"d\": 1\n}");
    }
}

TEST(StoreLifecycle, AMissingOrUnreadableFileIsNotCopiedAside) {
    StoreHarness harness;
    const auto rid = harness.load("settings.json");
    ASSERT_TRUE(harness.call("save", {{"rid", rid}}));
    // Counts everything in the folder: 1 means settings.json alone, with no copy and no leftover
    // from the write.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& item :
         std::filesystem::directory_iterator(harness.data_folder())) {
        ++files;
    }
    EXPECT_EQ(files, 1U);
}

} // namespace
} // namespace zorvia::services::store

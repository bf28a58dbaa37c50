/*
 * Sends commands through a StoreHarness and pins down the exact texts they answer when something
 * is wrong. Bad arguments and options are listed in tables that expect_errors runs against one
 * open store, checking that its entries stay the same and that no change is announced. The
 * remaining tests provoke failures of the file system and of the writer, then look at both sides,
 * the file on disk and the entries in memory. Two tests go the other way and show that null
 * options and awkward keys are accepted.
 */
#include <string>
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

// One row of a table: the name appears only in failure traces, command and args go to the harness
// as they are, and error must equal the whole answer.
struct ErrorCase {
    std::string name;
    std::string command;
    json args;
    std::string error;
};

// Commands answered with an error change nothing: checked after each case.
void expect_errors(StoreHarness& harness, bridge::ResourceId rid,
                   const std::vector<ErrorCase>& cases) {
    // The id must belong to an open store, because the result is dereferenced unchecked. The
    // entries read here are the reference for the whole table.
    const json before = *harness.call("entries", {{"rid", rid}});
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto answer = harness.call(test.command, test.args);
        // An unexpected success ends this function and skips the remaining rows, but the calling
        // test carries on with its own checks.
        ASSERT_FALSE(answer.has_value()) << answer->dump();
        EXPECT_EQ(answer.error(), test.error);
        EXPECT_EQ(*harness.call("entries", {{"rid", rid}}), before);
    }
    // The harness collects changes from its start, so a caller must not set entries on it before
    // running a table.
    EXPECT_TRUE(harness.changes().empty());
}

TEST(StoreErrors, ArgumentsAndIdsAnswerTheirTexts) {
    StoreHarness harness;
    const auto rid = harness.load("settings.json");
    // A resource that is not a store, kept in the same table. Its id exists, yet store commands
    // must answer exactly as they do for an unknown id.
    const auto other_kind =
        harness.host().app_resources().add(std::make_shared<bridge::Resource>());
    ASSERT_TRUE(other_kind.has_value());
    // Two rows sit right at a limit. 4294967296 is 2^32, one more than the largest u32,
    // 4294967295. The deep value has 127 nested arrays, and the object that forms the settings
    // file around it adds one more level, which makes the refused 128.
    const std::vector<ErrorCase> cases = {
        {"unknown id", "get", {{"rid", 12345}, {"key", "k"}}, "The resource id 12345 is invalid."},
        {"id of another kind",
         "length",
         {{"rid", *other_kind}},
         "The resource id " + std::to_string(*other_kind) + " is invalid."},
        {"missing rid",
         "get",
         {{"key", "k"}},
         "invalid args `rid` for command `get`: command get missing required key rid"},
        {"rid as text",
         "keys",
         {{"rid", "1"}},
         "invalid args `rid` for command `keys`: invalid type: string \"1\", expected u32"},
        {"negative rid",
         "values",
         {{"rid", -1}},
         "invalid args `rid` for command `values`: invalid value: integer `-1`, expected u32"},
        {"rid too large",
         "clear",
         {{"rid", 4294967296}},
         "invalid args `rid` for command `clear`: invalid value: integer `4294967296`, expected "
         "u32"},
        {"missing key",
         "has",
         {{"rid", rid}},
         "invalid args `key` for command `has`: command has missing required key key"},
        {"key not text",
         "delete",
         {{"rid", rid}, {"key", 5}},
         "invalid args `key` for command `delete`: invalid type: integer `5`, expected a string"},
        {"missing value",
         "set",
         {{"rid", rid}, {"key", "k"}},
         "invalid args `value` for command `set`: command set missing required key value"},
        {"value too deep",
         "set",
         {{"rid", rid},
          {"key", "k"},
          {"value", json::parse(std::string(127, '[') + std::string(127, ']'))}},
         "invalid args `value` for command `set`: arrays and objects nested 128 levels deep or "
         "more cannot be kept in a settings file"},
        {"ignoreDefaults not boolean",
         "reload",
         {{"rid", rid}, {"ignoreDefaults", "yes"}},
         "invalid args `ignoreDefaults` for command `reload`: invalid type: string \"yes\", "
         "expected a boolean"},
        {"path missing", "load", json::object(),
         "invalid args `path` for command `load`: command load missing required key path"},
        {"path not text",
         "get_store",
         {{"path", 1}},
         "invalid args `path` for command `get_store`: invalid type: integer `1`, expected a "
         "string"},
        {"absolute path",
         "load",
         {{"path", "/tmp/x.json"}},
         "The store path \"/tmp/x.json\" is refused: it is absolute; it must be relative to the "
         "application data folder."},
        {"empty path",
         "load",
         {{"path", ""}},
         "The store path is empty; it must name a file in the application data folder."},
    };
    expect_errors(harness, rid, cases);
    // The refused paths opened and created nothing.
    EXPECT_EQ(harness.host().app_resources().size(), 2U);
    // The folder is still missing because loading settings.json does not create it either, and
    // nothing in this test saves.
    EXPECT_FALSE(std::filesystem::exists(harness.data_folder()));
}

// Shows that a single bad option prevents the load, and in which order options are examined.
TEST(StoreErrors, OptionsOfTheWrongTypeFailTheWholeLoad) {
    StoreHarness harness;
    const auto rid = harness.load("settings.json");
    const std::string prefix = "invalid args `options` for command `load`: ";
    // The path new.json is not open in this test, so a load that slipped through would add a
    // resource and be found by the two checks at the end.
    const auto load = [](json options) { return json{{"path", "new.json"}, {"options", options}}; };
    // Errors of type or depth carry the prefix; an unknown function name is answered without it.
    // The row with both an unknown writer and a numeric "createNew" must report the number, so
    // types are checked before names are looked up. The last two rows use the store that is
    // already open, to show that names are checked there too.
    const std::vector<ErrorCase> cases = {
        {"options not an object", "load", load(5),
         prefix + "invalid type: integer `5`, expected a map of store options"},
        {"defaults an array", "load", load({{"defaults", json::array()}}),
         prefix + "invalid type: sequence, expected a map in \"defaults\""},
        {"negative autoSave", "load", load({{"autoSave", -1}}),
         prefix + "invalid type: integer `-1`, expected a boolean or a non-negative integer in "
                  "\"autoSave\""},
        {"fractional autoSave", "load", load({{"autoSave", 1.5}}),
         prefix + "invalid type: floating point `1.5`, expected a boolean or a non-negative "
                  "integer in \"autoSave\""},
        {"autoSave as text", "load", load({{"autoSave", "100"}}),
         prefix + "invalid type: string \"100\", expected a boolean or a non-negative integer in "
                  "\"autoSave\""},
        {"createNew as text", "load", load({{"createNew", "yes"}}),
         prefix + "invalid type: string \"yes\", expected a boolean in \"createNew\""},
        {"overrideDefaults as number", "load", load({{"overrideDefaults", 1}}),
         prefix + "invalid type: integer `1`, expected a boolean in \"overrideDefaults\""},
        {"serializeFnName as number", "load", load({{"serializeFnName", 3}}),
         prefix + "invalid type: integer `3`, expected a string in \"serializeFnName\""},
        {"type errors come before name look-ups", "load",
         load({{"serializeFnName", "x"}, {"createNew", 0}}),
         prefix + "invalid type: integer `0`, expected a boolean in \"createNew\""},
        {"default too deep", "load",
         load({{"defaults", {{"k", json::parse(std::string(127, '[') + std::string(127, ']'))}}}}),
         prefix + "the default of \"k\" nests arrays and objects 128 levels deep or more, which "
                  "a settings file cannot hold"},
        {"unknown writer", "load", load({{"serializeFnName", "yaml"}}),
         "Serialize Function \"yaml\" not found"},
        {"unknown reader", "load", load({{"deserializeFnName", "toml"}}),
         "Deserialize Function \"toml\" not found"},
        {"unknown writer for the open store",
         "load",
         {{"path", "settings.json"}, {"options", {{"serializeFnName", "x"}}}},
         "Serialize Function \"x\" not found"},
        {"unknown reader for the open store",
         "load",
         {{"path", "settings.json"}, {"options", {{"deserializeFnName", "x"}}}},
         "Deserialize Function \"x\" not found"},
    };
    expect_errors(harness, rid, cases);
    // Only the store opened at the start is left in the table.
    EXPECT_EQ(harness.host().app_resources().size(), 1U);
    EXPECT_EQ(*harness.call("get_store", {{"path", "new.json"}}), json(nullptr));
}

// Null stands for "not given" and is no type error, while a member with an unknown name is ignored
// whatever it holds.
TEST(StoreErrors, NullOptionMembersCountAsAbsent) {
    StoreHarness harness;
    const auto rid = harness.load("settings.json", {{"defaults", nullptr},
                                                    {"autoSave", nullptr},
                                                    {"createNew", nullptr},
                                                    {"serializeFnName", nullptr},
                                                    {"unknownMember", {1, 2}}});
    ASSERT_TRUE(harness.call("set", {{"rid", rid}, {"key", "k"}, {"value", 1}}));
    // Shows that the null "autoSave" left automatic saving on: if it counted as false, the write
    // count would stay 0. The timers are moved by hand, so the test does not wait.
    harness.timers().advance(std::chrono::milliseconds(100));
    EXPECT_EQ(harness.writes(), 1U);
}

TEST(StoreErrors, AnUnknownCommandIsNotHandled) {
    StoreHarness harness;
    // Command names are case-sensitive, so "Get" does not reach "get". The name is refused before
    // the id matters, and no store is open here.
    EXPECT_EQ(harness.call("Get", {{"rid", 1}}).error(), "Command Get not found");
    // Stores have no close command of their own.
    EXPECT_EQ(harness.call("close", {{"rid", 1}}).error(), "Command close not found");
}

// Puts a folder where the file should be, then a file where a folder should be, and checks the
// answers and what is left on disk.
TEST(StoreErrors, FileFailuresAnswerTheSystemsText) {
    StoreHarness harness;
    const auto rid = harness.load("settings.json", {{"autoSave", false}});
    ASSERT_TRUE(harness.call("set", {{"rid", rid}, {"key", "k"}, {"value", 1}}));

    // Created only after the load, so that save and reload are the ones to meet the folder. The
    // call also creates the data folder, which the next file is written into.
    std::filesystem::create_directories(harness.file("settings.json"));
    EXPECT_EQ(harness.call("save", {{"rid", rid}}).error(), "Is a directory (os error 21)");
    EXPECT_EQ(harness.call("reload", {{"rid", rid}}).error(), "Is a directory (os error 21)");
    // The folder must not have received a file from the refused save.
    EXPECT_TRUE(std::filesystem::is_empty(harness.file("settings.json")));

    // A file where a folder of the path should be.
    write_text(harness.file("sub"), "keep me");
    // Loading succeeds although "sub" is a file; the obstacle is reported only when the save needs
    // it as a folder.
    const auto nested = harness.load("sub/settings.json", {{"autoSave", false}});
    EXPECT_EQ(harness.call("save", {{"rid", nested}}).error(), "Not a directory (os error 20)");
    EXPECT_EQ(read_text(harness.file("sub")), "keep me");
    // Neither the failed save nor the failed reload of the first store dropped its entry. The
    // answer pairs the value with a flag that says whether the key exists.
    EXPECT_EQ(*harness.call("get", {{"rid", rid}, {"key", "k"}}), json::array({1, true}));
    // No temporary files are left behind.
    std::size_t items = 0;
    for ([[maybe_unused]] const auto& item :
         std::filesystem::directory_iterator(harness.data_folder())) {
        ++items;
    }
    // The two expected items are the folder "settings.json" and the file "sub"; a leftover
    // temporary file would be a third.
    EXPECT_EQ(items, 2U);
}

// Makes the writer fail instead of the file system. Before the refused save the file holds "old"
// and memory holds "new", so the checks can tell the two apart.
TEST(StoreErrors, AWriteThatFailsLeavesTheOldFileAndTheEntries) {
    StoreHarness harness;
    const auto rid = harness.load("settings.json", {{"autoSave", false}});
    ASSERT_TRUE(harness.call("set", {{"rid", rid}, {"key", "k"}, {"value", "old"}}));
    ASSERT_TRUE(harness.call("save", {{"rid", rid}}));
    ASSERT_TRUE(harness.call("set", {{"rid", rid}, {"key", "k"}, {"value", "new"}}));
    // A value only the writer can refuse: a string with invalid UTF-8 put in directly.
    auto store = harness.host().app_resources().get<Store>(rid);
    // The store is fetched by its id to call it directly, without going through a command. The
    // byte 0xff cannot occur in valid UTF-8, so the text cannot be written as JSON.
    ASSERT_TRUE(store.has_value());
    (*store)->set("bad", std::string("\xff"));
    auto saved = harness.call("save", {{"rid", rid}});
    ASSERT_FALSE(saved.has_value());
    // Only the start is compared, which leaves the details after it free to differ.
    EXPECT_TRUE(saved.error().starts_with("Failed to serialize store. invalid UTF-8"))
        << saved.error();
    // The old text is complete, so the failure came without touching the file.
    EXPECT_EQ(read_text(harness.file("settings.json")), "{\n  \"k\": \"old\"\n}");
    EXPECT_EQ(*harness.call("get", {{"rid", rid}, {"key", "k"}}), json::array({"new", true}));
}

// Sends each key through memory, file and back, with auto-save off so that only the explicit save
// writes.
TEST(StoreErrors, HostileKeysAndHugeValuesRoundTrip) {
    StoreHarness harness;
    const auto rid = harness.load("settings.json", {{"autoSave", false}});
    // The first key needs its length, 3 + 1 + 6 = 10, because a string built from the bare literal
    // would end at the NUL after "nul". The list also covers control characters, a character
    // outside the basic plane, quotes and backslashes, the empty key and one of 100,000
    // characters.
    const std::vector<std::string> keys = {
        std::string("nul\0inside", 10), "\x01\x1f\x7f", "tab\there", "line\nbreak",
        "\xf0\x9f\x98\x80 non-BMP",     "\"quoted\\",   "",          std::string(100'000, 'k'),
    };
    // 4 MiB in a single value.
    const std::string huge(4UZ * 1024 * 1024, 'x');
    for (const auto& key : keys) {
        // The key doubles as the value, so both positions in the file have to escape the same
        // characters.
        ASSERT_TRUE(harness.call("set", {{"rid", rid}, {"key", key}, {"value", key}}));
    }
    ASSERT_TRUE(harness.call("set", {{"rid", rid}, {"key", "huge"}, {"value", huge}}));
    ASSERT_TRUE(harness.call("save", {{"rid", rid}}));
    // Empties the memory, so that the answers below can come only from the file. With auto-save
    // on, the cleared state could be written over it.
    ASSERT_TRUE(harness.call("clear", {{"rid", rid}}));
    ASSERT_TRUE(harness.call("reload", {{"rid", rid}}));
    for (const auto& key : keys) {
        EXPECT_EQ(*harness.call("get", {{"rid", rid}, {"key", key}}), json::array({key, true}));
    }
    EXPECT_EQ(*harness.call("get", {{"rid", rid}, {"key", "huge"}}), json::array({huge, true}));
    // Eight keys and "huge" make 9; a smaller number would mean that two keys had merged into one
    // or that one was lost.
    EXPECT_EQ(*harness.call("length", {{"rid", rid}}), json(keys.size() + 1));
}

} // namespace
} // namespace zorvia::services::store

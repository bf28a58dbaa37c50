/*
 * Changes stores through a harness and compares the events a fake host recorded with the expected
 * payloads. Apart from the first test, which formats payloads directly, each test loads a store,
 * changes it by command or through its handle, and reads the events back in arrival order. Setup
 * changes send events too, so tests that watch one operation forget the earlier events just before
 * it.
 */
#include <vector>

#include <gtest/gtest.h>

#include "services/store/change_event.hpp"
#include "services/store/store.hpp"
#include "store_test_support.hpp"

namespace zorvia::services::store {
namespace {

using nlohmann::json;
using testing::StoreHarness;

// [key, value, exists] of each change event, in order.
json summary(const std::vector<json>& payloads) {
    json rows = json::array();
    for (const auto& payload : payloads) {
        rows.push_back(json::array({payload.at("key"), payload.at("value"), payload.at("exists")}));
    }
    return rows;
}

TEST(StoreChangeEvents, PayloadMembersComeInTheirOrder) {
    // Parsed with b before a, but json objects keep their keys sorted, so the dump shows a first.
    // The payload's own members keep the order they were written in, which only a comparison of
    // the text can show.
    const json value = json::parse(R"({"b":1,"a":[true]})");
    EXPECT_EQ(
        change_payload("/d/s.json", 7, "k", &value).dump(),
        R"({"path":"/d/s.json","resourceId":7,"key":"k","value":{"a":[true],"b":1},"exists":true})");
    // A null value pointer marks a removed key: value is null and exists is false. A missing
    // resource id is written as null, so the member stays in the payload.
    EXPECT_EQ(change_payload("/d/s.json", std::nullopt, "k", nullptr).dump(),
              R"({"path":"/d/s.json","resourceId":null,"key":"k","value":null,"exists":false})");
}

TEST(StoreChangeEvents, SetAlwaysSendsOneEventToEveryListener) {
    StoreHarness harness;
    const auto rid = harness.load("settings.json");
    // The second round sets an equal value and must still send its event: 2 rounds plus the set of
    // n give 3 events.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(
            harness.call("set", {{"rid", rid}, {"key", "k"}, {"value", {{"b", 1}, {"a", 2}}}}));
    }
    ASSERT_TRUE(harness.call("set", {{"rid", rid}, {"key", "n"}, {"value", nullptr}}));
    const auto events = harness.host().events();
    ASSERT_EQ(events.size(), 3U);
    EXPECT_EQ(events[0].name, "store://change");
    EXPECT_EQ(events[0].payload, (json{{"path", harness.file("settings.json").string()},
                                       {"resourceId", rid},
                                       {"key", "k"},
                                       {"value", {{"a", 2}, {"b", 1}}},
                                       {"exists", true}}));
    EXPECT_EQ(events[1].payload, events[0].payload);
    // A stored null and a removed key both show value null; exists alone tells them apart.
    EXPECT_EQ(events[2].payload.at("value"), json(nullptr));
    EXPECT_EQ(events[2].payload.at("exists"), true);
    // A key holding null is present.
    EXPECT_EQ(*harness.call("get", {{"rid", rid}, {"key", "n"}}), json::array({nullptr, true}));
    EXPECT_EQ(*harness.call("has", {{"rid", rid}, {"key", "n"}}), json(true));
}

TEST(StoreChangeEvents, DeleteSendsAnEventOnlyForAPresentKey) {
    StoreHarness harness;
    const auto rid = harness.load("settings.json");
    ASSERT_TRUE(harness.call("set", {{"rid", rid}, {"key", "k"}, {"value", 1}}));
    harness.host().forget_events();
    EXPECT_EQ(*harness.call("delete", {{"rid", rid}, {"key", "absent"}}), json(false));
    EXPECT_TRUE(harness.changes().empty());
    EXPECT_EQ(*harness.call("delete", {{"rid", rid}, {"key", "k"}}), json(true));
    EXPECT_EQ(summary(harness.changes()), json::parse(R"([["k",null,false]])"));
}

TEST(StoreChangeEvents, ClearSendsOneEventPerKeyInListingOrder) {
    StoreHarness harness;
    const auto rid = harness.load("settings.json");
    // Inserted out of alphabetical order and with a four-byte UTF-8 key, so that insertion order
    // and listing order can differ.
    for (const auto* key : {"zeta", "alpha", "mid", "\xf0\x9f\x98\x80"}) {
        ASSERT_TRUE(harness.call("set", {{"rid", rid}, {"key", key}, {"value", 1}}));
    }
    // Asked before clear, because afterwards the listing is empty. Building the expected rows from
    // this answer ties clear to the order of keys without fixing what that order is.
    const json keys = *harness.call("keys", {{"rid", rid}});
    harness.host().forget_events();
    ASSERT_TRUE(harness.call("clear", {{"rid", rid}}));
    json expected = json::array();
    for (const auto& key : keys) {
        expected.push_back(json::array({key, nullptr, false}));
    }
    EXPECT_EQ(summary(harness.changes()), expected);
    EXPECT_EQ(*harness.call("length", {{"rid", rid}}), json(0));
}

TEST(StoreChangeEvents, ResetSendsDifferencesThenMissingDefaults) {
    // entries is what the store holds before reset, events the summary() rows that reset must
    // send, and final_entries the content afterwards.
    struct Case {
        std::string name;
        json options;
        json entries;
        json events;
        json final_entries;
    };
    // In the second case a goes from 2 back to its default 1, c has no default and is removed, and
    // m is absent and returns as x, last because missing defaults follow the differences.
    const std::vector<Case> cases = {
        {"one extra key",
         {{"defaults", {{"a", 1}}}},
         {{"a", 1}, {"b", 2}},
         json::parse(R"([["b",null,false]])"),
         {{"a", 1}}},
        {"changed, extra and missing",
         {{"defaults", {{"a", 1}, {"m", "x"}}}},
         {{"a", 2}, {"c", 1}},
         json::parse(R"([["a",1,true],["c",null,false],["m","x",true]])"),
         {{"a", 1}, {"m", "x"}}},
        {"already at defaults", {{"defaults", {{"a", 1}}}}, {{"a", 1}}, json::array(), {{"a", 1}}},
        {"without defaults it clears",
         nullptr,
         {{"a", 1}, {"b", 2}},
         json::parse(R"([["a",null,false],["b",null,false]])"),
         json::object()},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        StoreHarness harness;
        const auto rid = harness.load("settings.json", test.options);
        // Opening already put the defaults in; clearing them lets a case start without one, such
        // as m.
        ASSERT_TRUE(harness.call("clear", {{"rid", rid}}));
        for (const auto& [key, value] : test.entries.items()) {
            ASSERT_TRUE(harness.call("set", {{"rid", rid}, {"key", key}, {"value", value}}));
        }
        harness.host().forget_events();
        ASSERT_TRUE(harness.call("reset", {{"rid", rid}}));
        EXPECT_EQ(summary(harness.changes()), test.events);
        // Gathering the pairs into an object makes the comparison independent of their order.
        json entries = json::object();
        const json pairs = *harness.call("entries", {{"rid", rid}});
        for (const auto& pair : pairs) {
            entries[pair[0].get<std::string>()] = pair[1];
        }
        EXPECT_EQ(entries, test.final_entries);
    }
}

TEST(StoreChangeEvents, ResourceIdIsLookedUpWhenTheEventIsSent) {
    StoreHarness harness;
    const auto rid = harness.load("settings.json");
    // Fetched before the close, since the id finds nothing afterwards; the handle keeps the store
    // usable.
    auto closed = harness.host().app_resources().get<Store>(rid);
    ASSERT_TRUE(closed.has_value());
    ASSERT_TRUE(bridge::close_resource(rid, {&harness.host().app_resources()}).has_value());
    // An operation still holding the closed store reports it as unlisted.
    (*closed)->set("k", 1);
    ASSERT_EQ(harness.changes().size(), 1U);
    EXPECT_EQ(harness.changes()[0].at("resourceId"), json(nullptr));

    // A store replaced by createNew reports what the registry lists now: its successor.
    const auto first = harness.load("other.json");
    auto replaced = harness.host().app_resources().get<Store>(first);
    ASSERT_TRUE(replaced.has_value());
    const auto second = harness.load("other.json", {{"createNew", true}});
    (*replaced)->set("k", 2);
    // back() passes over the closed store's event, recorded earlier in this test.
    EXPECT_EQ(harness.changes().back().at("resourceId"), json(second));
}

TEST(StoreChangeEvents, TwoPagesOnOnePathSeeOneEventPerChange) {
    StoreHarness harness;
    const auto first = harness.load("settings.json");
    const auto second = harness.load("settings.json");
    ASSERT_EQ(first, second);
    ASSERT_TRUE(harness.call("set", {{"rid", second}, {"key", "school_key"}, {"value", "demo"}}));
    ASSERT_EQ(harness.changes().size(), 1U);
    EXPECT_EQ(harness.changes()[0].at("resourceId"), json(first));
}

} // namespace
} // namespace zorvia::services::store

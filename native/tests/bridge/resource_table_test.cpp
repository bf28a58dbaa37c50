/*
 * Tests how ResourceTable hands out ids, looks resources up by type and closes them, and that a
 * Responder answers exactly once. The test resources report through a pointer or a field that the
 * test still holds, so a close can be seen after the table has let the resource go.
 */
#include <set>

#include <gtest/gtest.h>

#include "bridge/resource_table.hpp"
#include "bridge_test_support.hpp"

namespace zorvia::bridge {
namespace {

struct Counter final : Resource {
    explicit Counter(int* closes) : closes(closes) {}
    void close() override { ++*closes; }
    int* closes;
};
// Never stored in a table; it is only asked for, to show that a lookup checks the type.
struct Other final : Resource {};

TEST(ResourceTable, TypedLookupTakeAndClose) {
    ResourceTable table;
    int closes = 0;
    const auto rid = table.add(std::make_shared<Counter>(&closes)).value();
    EXPECT_TRUE(table.get<Counter>(rid));
    // A wrong type gives the same message as an unknown id.
    EXPECT_EQ(table.get<Other>(rid).error(),
              "The resource id " + std::to_string(rid) + " is invalid.");
    EXPECT_EQ(table.get<Counter>(rid + 1).error(),
              "The resource id " + std::to_string(rid + 1) + " is invalid.");

    ASSERT_TRUE(close_resource(rid, {&table}));
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(table.get<Counter>(rid));
    // The first close removed the entry, so a second one finds nothing to close.
    EXPECT_EQ(close_resource(rid, {&table}).error(),
              "The resource id " + std::to_string(rid) + " is invalid.");
}

TEST(ResourceTable, CloseSearchesTablesInOrderAndClosesOnlyTheFirstHolder) {
    ResourceTable webview;
    ResourceTable window;
    ResourceTable app;
    int closes = 0;
    const auto rid = app.add(std::make_shared<Counter>(&closes)).value();
    // The first two tables are empty, so the search has to go on to the third.
    ASSERT_TRUE(close_resource(rid, {&webview, &window, &app}));
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(app.size(), 0U);
}

TEST(ResourceTable, IdsAreDistinctAndClearClosesEverything) {
    ResourceTable table;
    int closes = 0;
    std::set<ResourceId> ids;
    for (int i = 0; i < 1000; ++i) {
        ids.insert(table.add(std::make_shared<Counter>(&closes)).value());
    }
    // A set drops duplicates, so 1000 entries mean that no id was given twice.
    EXPECT_EQ(ids.size(), 1000U);
    table.clear();
    EXPECT_EQ(closes, 1000);
    EXPECT_EQ(table.size(), 0U);
}

TEST(ResourceTable, CloseMayUseTheTableAgain) {
    // close() runs with no table lock held, so it may touch the table without deadlocking.
    struct Reentrant final : Resource {
        explicit Reentrant(ResourceTable* table) : table(table) {}
        void close() override { size_seen = table->size(); }
        ResourceTable* table;
        // Starts at a size this table never has, so the 0 expected below proves that close() ran.
        std::size_t size_seen = 99;
    };
    ResourceTable table;
    auto resource = std::make_shared<Reentrant>(&table);
    const auto rid = table.add(resource).value();
    ASSERT_TRUE(close_resource(rid, {&table}));
    // Zero also shows that the entry is taken out before close() is called.
    EXPECT_EQ(resource->size_seen, 0U);
}

TEST(Responder, AnswersOnceAndAnswersAnErrorWhenForgotten) {
    testing::CapturedAnswer first;
    {
        Responder responder = first.responder();
        responder.respond(nlohmann::json(1));
        // Ignored by the responder; passed on, it would make the promise throw.
        responder.respond(nlohmann::json(2));
    }
    EXPECT_EQ(first.wait(), CommandResult(nlohmann::json(1)));

    // This responder is destroyed without an answer. The caller must then get an error, not a
    // dropped call.
    testing::CapturedAnswer forgotten;
    { Responder responder = forgotten.responder(); }
    auto answer = forgotten.wait();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer);
}

} // namespace
} // namespace zorvia::bridge

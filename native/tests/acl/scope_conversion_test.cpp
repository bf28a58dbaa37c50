// Scope values are converted once per service (and entry type), under the authority's lock,
// and the kept result is what every later call gets.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "acl/access_tables.hpp"
#include "acl/authority.hpp"

namespace zorvia::acl {
namespace {

struct Tagged {
    std::string text;
};

class ScopeConversion : public ::testing::Test {
protected:
    ScopeConversion() {
        ResolvedTables resolved;
        const ResolvedGrant plain{.remote_pattern = std::nullopt,
                                  .window_patterns = {"main"},
                                  .webview_patterns = {},
                                  .scope_id = std::nullopt};
        ResolvedGrant scoped_a = plain;
        scoped_a.scope_id = 1;
        ResolvedGrant scoped_b = plain;
        scoped_b.scope_id = 2;
        resolved.allowed["plugin:svc|plain"] = {plain};
        resolved.allowed["plugin:svc|scoped"] = {scoped_a, scoped_b, scoped_a};
        resolved.command_scopes[1] = {.allow = {R"("a1")", R"("a2")"}, .deny = {R"("a3")"}};
        resolved.command_scopes[2] = {.allow = {R"("b1")"}, .deny = {}};
        resolved.service_scopes["svc"] = {.allow = {R"("s1")", R"("s2")"}, .deny = {R"("s3")"}};
        resolved.service_scopes["broken"] = {.allow = {R"("ok")", R"("fail")"}, .deny = {}};
        auto tables = compile_access_tables(resolved, "unused");
        EXPECT_TRUE(tables) << tables.error();
        authority.emplace(std::move(*tables), "zorvia", "localhost");
    }

    AccessVerdict admitted(const char* command) const {
        return authority->resolve(command, "main", "main",
                                  CallerOrigin::local("zorvia://localhost/"));
    }

    std::expected<Tagged, std::string> convert(const nlohmann::json& value) {
        ++conversions;
        if (value == "fail") {
            return std::unexpected(std::string("cannot use fail"));
        }
        return Tagged{value.get<std::string>()};
    }

    static std::vector<std::string> texts(const std::vector<Tagged>& entries) {
        std::vector<std::string> out;
        for (const Tagged& entry : entries) {
            out.push_back(entry.text);
        }
        return out;
    }

    std::optional<Authority> authority;
    std::atomic<int> conversions = 0;
};

TEST_F(ScopeConversion, ServiceScopeIsConvertedOnceAcrossThreads) {
    auto converter = [this](const nlohmann::json& value) { return convert(value); };
    std::vector<std::thread> threads;
    std::atomic<int> wrong = 0;
    const void* first = nullptr;
    {
        const auto lists = authority->service_scope("svc", converter);
        ASSERT_TRUE(lists);
        first = lists->get();
    }
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                const auto lists = authority->service_scope("svc", converter);
                if (!lists || lists->get() != first ||
                    texts((*lists)->allow) != std::vector<std::string>{"s1", "s2"} ||
                    texts((*lists)->deny) != std::vector<std::string>{"s3"}) {
                    ++wrong;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(conversions, 3);
}

TEST_F(ScopeConversion, FailedConversionIsKeptAndReportedEveryTime) {
    auto converter = [this](const nlohmann::json& value) { return convert(value); };
    for (int call = 0; call < 3; ++call) {
        const auto lists = authority->service_scope("broken", converter);
        ASSERT_FALSE(lists);
        EXPECT_EQ(lists.error(), "cannot use fail");
    }
    EXPECT_EQ(conversions, 2);
}

TEST_F(ScopeConversion, ServiceWithoutScopeGetsEmptyListsWithoutConverting) {
    auto converter = [this](const nlohmann::json& value) { return convert(value); };
    const auto lists = authority->service_scope("nothing", converter);
    ASSERT_TRUE(lists);
    EXPECT_TRUE((*lists)->allow.empty());
    EXPECT_TRUE((*lists)->deny.empty());
    EXPECT_EQ(conversions, 0);
}

TEST_F(ScopeConversion, EachEntryTypeHasItsOwnKeptConversion) {
    auto tagged = [this](const nlohmann::json& value) { return convert(value); };
    auto sized = [](const nlohmann::json& value) -> std::expected<std::size_t, std::string> {
        return value.get<std::string>().size();
    };
    ASSERT_TRUE(authority->service_scope("svc", tagged));
    const auto sizes = authority->service_scope("svc", sized);
    ASSERT_TRUE(sizes);
    EXPECT_EQ((*sizes)->allow, (std::vector<std::size_t>{2, 2}));
    ASSERT_TRUE(authority->service_scope("svc", tagged));
    EXPECT_EQ(conversions, 3);
}

TEST_F(ScopeConversion, CommandScopesMergeTheReferencedScopesOnceInGrantOrder) {
    auto converter = [this](const nlohmann::json& value) { return convert(value); };
    const AccessVerdict scoped = admitted("plugin:svc|scoped");
    ASSERT_EQ(scoped.grants.size(), 3U);
    for (int call = 0; call < 2; ++call) {
        const auto lists = authority->command_scopes(scoped.grants, converter);
        ASSERT_TRUE(lists);
        EXPECT_EQ(texts(lists->allow), (std::vector<std::string>{"a1", "a2", "b1"}));
        EXPECT_EQ(texts(lists->deny), std::vector<std::string>{"a3"});
    }
    EXPECT_EQ(conversions, 4);

    const auto plain = authority->command_scopes(admitted("plugin:svc|plain").grants, converter);
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->allow.empty());
    EXPECT_TRUE(plain->deny.empty());
    EXPECT_EQ(conversions, 4);
}

} // namespace
} // namespace zorvia::acl

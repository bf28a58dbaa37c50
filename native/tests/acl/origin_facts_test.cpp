// The facts kept per page URL are the facts worked out afresh: on a repeat, after the cache
// has been emptied for room, for URLs too long to keep, and from many threads at once.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "acl/origin_facts.hpp"
#include "program_authority.hpp"

namespace zorvia::acl {
namespace {

using testing::program_authority;

struct Expected {
    std::string url;
    bool local;
    std::uint64_t passes;
};

std::vector<Expected> sample_urls() {
    std::vector<Expected> urls = {
        {"zorvia://localhost/", true, 0},
        {"https://zorvia.quarnelis.com/", false, 0b01},
        {"https://school.zorvia.quarnelis.com/", false, 0b10},
        {"https://evil.test/", false, 0},
        {"not a url", false, 0},
        {"https://school.zorvia.quarnelis.com/" +
             std::string(OriginFactsCache::longest_kept_url, 'x'),
         false, 0b10},
        {"zorvia://localhost/" + std::string(OriginFactsCache::longest_kept_url, 'x'), true, 0},
    };
    // More distinct pages than the cache keeps.
    for (std::size_t i = 0; i < OriginFactsCache::capacity + 40; ++i) {
        urls.push_back(
            {"https://s" + std::to_string(i) + ".zorvia.quarnelis.com/p?" + std::to_string(i),
             false, 0b10});
        urls.push_back(
            {"https://zorvia.quarnelis.com:" + std::to_string(1000 + i) + "/", false, 0});
    }
    return urls;
}

OriginFactsCache program_cache() {
    return OriginFactsCache("zorvia", "localhost", program_authority().tables().remote_patterns);
}

TEST(OriginFacts, ProgramPatternsAreIndexedInTableOrder) {
    const auto& patterns = program_authority().tables().remote_patterns;
    ASSERT_EQ(patterns.size(), 2U);
    EXPECT_EQ(patterns[0]->text, "https://zorvia.quarnelis.com");
    EXPECT_EQ(patterns[0]->index, 0U);
    EXPECT_EQ(patterns[1]->text, "https://*.zorvia.quarnelis.com");
    EXPECT_EQ(patterns[1]->index, 1U);
}

TEST(OriginFacts, KeptFactsStayCorrectThroughRepeatsAndEviction) {
    const OriginFactsCache cache = program_cache();
    const auto urls = sample_urls();
    for (int round = 0; round < 3; ++round) {
        for (const Expected& expected : urls) {
            const OriginFacts facts = cache.facts_of(expected.url);
            ASSERT_EQ(facts.local, expected.local) << expected.url.substr(0, 80);
            ASSERT_EQ(facts.passes, expected.passes) << expected.url.substr(0, 80);
        }
    }
}

TEST(OriginFacts, ManyThreadsGetTheSameFacts) {
    const OriginFactsCache cache = program_cache();
    const auto urls = sample_urls();
    std::atomic<int> wrong = 0;
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (std::size_t i = 0; i < urls.size(); ++i) {
                const Expected& expected = urls[(i * 7 + t * 13) % urls.size()];
                const OriginFacts facts = cache.facts_of(expected.url);
                if (facts.local != expected.local || facts.passes != expected.passes) {
                    ++wrong;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong, 0);
}

// Resolve takes the origin's kind as classified and tests only remote origins' URLs: an
// app-private URL handed in as remote passes no remote pattern.
TEST(OriginFacts, ResolveTakesTheKindFromTheOriginItIsGiven) {
    const Authority& authority = program_authority();
    const auto positions = [&](const CallerOrigin& origin) {
        const AccessVerdict verdict = authority.resolve("plugin:store|get", "main", "main", origin);
        return testing::admitting_positions(authority, "plugin:store|get", verdict);
    };
    EXPECT_EQ(positions(CallerOrigin::remote("zorvia://localhost/")), std::vector<std::size_t>{});
    EXPECT_EQ(positions(CallerOrigin::local("zorvia://localhost/")), std::vector<std::size_t>{0});
    EXPECT_EQ(positions(CallerOrigin::remote("https://school.zorvia.quarnelis.com/")),
              std::vector<std::size_t>{2});
}

} // namespace
} // namespace zorvia::acl

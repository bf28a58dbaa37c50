/*
 * Tests the asset table from its hash layout up to the responses served from it. Keys are first
 * placed by the perfect hash builder and looked up with the runtime function, so both sides must
 * agree on the hashing. Hand-made tables then show that lookups return the stored bytes, that
 * unknown keys are refused and that undecodable values lead to a fallback or an error response.
 */
#include <set>

#include <gtest/gtest.h>

#include "asset_table/perfect_hash_builder.hpp"
#include "assets/asset_table.hpp"
#include "assets/request_handler.hpp"
#include "hand_table.hpp"
#include "served.hpp"

namespace zorvia::assets {
namespace {

// For example, prefix `/f` and count 2 give `/f0.js` and `/f1.js`.
std::vector<std::string> numbered_keys(std::string_view prefix, std::size_t count) {
    std::vector<std::string> keys;
    for (std::size_t index = 0; index < count; ++index) {
        keys.push_back(std::string(prefix) + std::to_string(index) + ".js");
    }
    return keys;
}

TEST(PerfectHash, PlacesEveryKeyInItsOwnSlotWhereTheLookupFindsIt) {
    for (const std::size_t count : {1UL, 2UL, 3UL, 17UL, 1000UL, 20'000UL}) {
        SCOPED_TRACE(count);
        const auto keys = numbered_keys("/assets/file-", count);
        const auto layout = tools::build_perfect_hash(keys);
        ASSERT_TRUE(layout) << layout.error();
        // The lookup gets nothing but the seed, displacements and slot count, so these three must
        // be enough to find the slot again.
        const PerfectHashIndex index{layout->seed, layout->displacements, layout->slot_count};
        std::set<std::uint32_t> used;
        for (std::size_t key = 0; key < keys.size(); ++key) {
            const auto slot = perfect_hash_slot(index, keys[key]);
            ASSERT_TRUE(slot);
            EXPECT_EQ(*slot, layout->slot_of_key[key]);
            EXPECT_LT(*slot, layout->slot_count);
            used.insert(*slot);
        }
        // As many distinct slots as keys means that no two keys share one.
        EXPECT_EQ(used.size(), keys.size());
        // Limits the spare room to about a quarter: 1000 keys may use at most 1251 slots, and a
        // single key at most 2.
        EXPECT_LE(layout->slot_count, keys.size() + keys.size() / 4 + 1);
    }
}

TEST(PerfectHash, IsDeterministicAndRefusesDuplicates) {
    const auto keys = numbered_keys("/k", 300);
    const auto first = tools::build_perfect_hash(keys);
    const auto second = tools::build_perfect_hash(keys);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->seed, second->seed);
    EXPECT_EQ(first->displacements, second->displacements);
    EXPECT_EQ(first->slot_of_key, second->slot_of_key);

    // Equal keys hash alike under any seed, so they can never get separate slots and the builder
    // has to give up.
    const std::vector<std::string> duplicates{"/a", "/b", "/a"};
    EXPECT_FALSE(tools::build_perfect_hash(duplicates));
    // No keys is a valid input, and a lookup in the resulting layout must report no slot.
    const auto empty = tools::build_perfect_hash({});
    ASSERT_TRUE(empty);
    EXPECT_FALSE(perfect_hash_slot({empty->seed, empty->displacements, empty->slot_count}, "/a"));
}

TEST(AssetTable, FindsItsKeysAndNothingElse) {
    const auto keys = numbered_keys("/f", 200);
    std::vector<testing::HandAsset> assets;
    assets.reserve(keys.size());
    for (const std::string& key : keys) {
        // The stored text is not compressed at all, which shows that find_compressed() hands back
        // the bytes without decoding them.
        assets.push_back({key, "stored " + key});
    }
    const testing::HandTable hand(assets, {}, {{"/f3.js", {{HashKind::style, "'sha256-s'"}}}});
    const AssetTable& table = hand.table();
    for (const std::string& key : keys) {
        const auto stored = table.find_compressed(key);
        ASSERT_TRUE(stored) << key;
        EXPECT_EQ(as_text(*stored), "stored " + key);
    }
    // A key outside the set can still hash to an occupied slot, so a hit counts only if the key
    // stored there is the same.
    for (const std::string& missing : numbered_keys("/g", 200)) {
        EXPECT_FALSE(table.find_compressed(missing)) << missing;
    }
    // Differs from a real key by the leading slash, one character less or more, or letter case.
    for (const std::string_view near_miss : {"", "/", "f1.js", "/f1.j", "/f1.jsx", "/F1.js"}) {
        EXPECT_FALSE(table.find_compressed(near_miss)) << near_miss;
    }
    ASSERT_EQ(table.page_hashes("/f3.js").size(), 1U);
    EXPECT_EQ(as_text(table.page_hashes("/f3.js")[0].source), "'sha256-s'");
    EXPECT_TRUE(table.page_hashes("/f4.js").empty());
    EXPECT_FALSE(AssetTable{}.find_compressed("/index.html"));
}

// A stored value that does not decompress counts as missing, so the lookup falls back.
TEST(AssetTable, UndecodableValuesCountAsMissing) {
    const std::string index_page = "<!doctype html><p>root</p>";
    // `/broken.js` and `/truncated.css` have no other candidate and end at the index page. `/page`
    // is junk too, but `/page.html` decodes and is served before the index page is considered.
    const testing::HandTable hand({
        {"/index.html", testing::compressed(index_page)},
        {"/broken.js", "definitely not brotli"},
        {"/truncated.css", testing::compressed(std::string(5000, 'c')).substr(0, 3)},
        {"/page", "junk"},
        {"/page.html", testing::compressed("<p>page</p>")},
    });
    const ServeContext context = testing::program_context(hand.table());
    struct Case {
        std::string_view url;
        std::string_view body;
    };
    for (const Case& expected : {Case{"zorvia://localhost/broken.js", index_page},
                                 Case{"zorvia://localhost/truncated.css", index_page},
                                 Case{"zorvia://localhost/page", "<p>page</p>"}}) {
        SCOPED_TRACE(expected.url);
        const Response response = handle_asset_request(expected.url, context);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, expected.body);
        // The type follows the page that was served, not the `.js` or `.css` in the address.
        EXPECT_EQ(testing::header(response, "Content-Type"), "text/html");
    }

    // With the index page itself undecodable there is nothing left to fall back to, so the answer
    // is an error.
    const testing::HandTable broken_index(std::vector<testing::HandAsset>{{"/index.html", "junk"}});
    const Response response =
        handle_asset_request("zorvia://localhost/", testing::program_context(broken_index.table()));
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.body, "asset not found: index.html");
}

TEST(AssetTable, AMissingTableServesNothing) {
    ServeContext context;
    const Response response = handle_asset_request("zorvia://localhost/index.html", context);
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.body, "asset not found: index.html");
}

} // namespace
} // namespace zorvia::assets

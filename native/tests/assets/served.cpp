/*
 * Helpers shared by the asset tests: they build a serving context, find table keys, read fixture
 * files and take responses apart. Hashes are computed directly with libsodium, so that a test
 * compares two separate results. Several helpers report problems through EXPECT and then return
 * normally, so a caller goes on with whatever value it gets.
 */
#include "served.hpp"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>
#include <sodium.h>

namespace zorvia::assets::testing {

ServeContext program_context(const AssetTable& table) {
    ServeContext context;
    context.table = &table;
    context.page_policy = std::string(page_policy);
    return context;
}

std::vector<std::string> all_keys(const AssetTable& table) {
    std::vector<std::string> keys;
    for (const StoredAsset& slot : table.asset_slots) {
        // An empty key marks a slot that holds no asset.
        if (!slot.key.empty()) {
            keys.emplace_back(as_text(slot.key));
        }
    }
    return keys;
}

std::string only_key(const AssetTable& table, std::string_view prefix, std::string_view suffix) {
    std::vector<std::string> matches;
    // The list is a temporary that lives as long as the loop, so its strings can be moved out.
    for (std::string& key : all_keys(table)) {
        if (key.starts_with(prefix) && key.ends_with(suffix)) {
            matches.push_back(std::move(key));
        }
    }
    // The test goes on after this failure, with an empty string for no match or the first of
    // several.
    EXPECT_EQ(matches.size(), 1U) << "keys " << prefix << "*" << suffix;
    return matches.empty() ? std::string() : matches.front();
}

std::string read_text_file(const std::string& path) {
    // Binary mode keeps line endings as they are, so the text can be compared and hashed byte for
    // byte.
    std::ifstream input(path, std::ios::binary);
    EXPECT_TRUE(input.good()) << path;
    return {std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
}

std::string expected_hash_source(std::string_view content) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(content.data()),
                       content.size());
    // The length includes the closing zero: 32 digest bytes give 44 characters, so 45 are
    // reserved.
    char text[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(text, sizeof text, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(text) + "'";
}

std::string expected_name_hash(std::string_view content) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(content.data()),
                       content.size());
    // Six bytes are 48 bits, which make exactly eight characters of six bits each.
    char text[sodium_base64_ENCODED_LEN(6, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
    sodium_bin2base64(text, sizeof text, digest, 6, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    return text;
}

std::optional<std::string> header(const Response& response, std::string_view name) {
    for (const Header& entry : response.headers) {
        if (entry.name == name) {
            return entry.value;
        }
    }
    return std::nullopt;
}

std::map<std::string, std::vector<std::string>> directives_of(std::string_view policy_header) {
    std::map<std::string, std::vector<std::string>> directives;
    for (const Directive& directive : parse_policy(policy_header)) {
        // The assignment below would silently replace an earlier entry, so a repeated directive is
        // reported first.
        EXPECT_FALSE(directives.contains(directive.name)) << "repeated " << directive.name;
        directives[directive.name] = directive.sources;
    }
    return directives;
}

} // namespace zorvia::assets::testing

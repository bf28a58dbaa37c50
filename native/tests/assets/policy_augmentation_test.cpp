/*
 * Checks augment_page, which replaces nonce placeholders in a page and extends its content policy
 * to match. The source of nonces is passed in as a function, so these tests can use a counter, a
 * fixed value, a failing source or the system's random source. Content and header are compared
 * together, because a nonce helps only if the same number stands in both.
 */
#include <limits>

#include <gtest/gtest.h>

#include "assets/policy_augmentation.hpp"
#include "served.hpp"

namespace zorvia::assets {
namespace {

// Nonces 0, 1, 2, … so that every position can be checked.
std::uint64_t next_nonce = 0;
std::expected<std::uint64_t, std::string> counting_source() {
    // Returns the value before the increment, so the first nonce after a reset is 0.
    return next_nonce++;
}

// Stands in for a system whose random source reports an error.
std::expected<std::uint64_t, std::string> failing_source() {
    return std::unexpected(std::string("random source failed: test"));
}

template <std::size_t size>
constexpr PolicyHash hash_of(HashKind kind, const unsigned char (&text)[size]) {
    // The array size includes the terminating zero, which must not become part of the hash source.
    // "'sha256-page-style'" has 19 characters in an array of 20, so the result covers 19.
    return {kind, Bytes(text, size - 1)};
}

// The hashes below point into these arrays, which therefore have static storage and outlive every
// test.
constexpr unsigned char table_script_text[] = "'sha256-table-script'";
constexpr unsigned char table_style_text[] = "'sha256-table-style'";
constexpr unsigned char page_script_text[] = "'sha256-page-script'";
constexpr unsigned char page_style_text[] = "'sha256-page-style'";
constexpr PolicyHash table_script = hash_of(HashKind::script, table_script_text);
constexpr PolicyHash table_style = hash_of(HashKind::style, table_style_text);
constexpr PolicyHash page_script = hash_of(HashKind::script, page_script_text);
constexpr PolicyHash page_style = hash_of(HashKind::style, page_style_text);

struct AugmentCase {
    std::string_view name;
    std::string_view content;
    std::string_view policy;
    std::vector<PolicyHash> table_hashes;
    std::vector<PolicyHash> page_hashes;
    AugmentationSetting setting;
    std::string_view expected_content;
    std::string_view expected_header;
};

TEST(PolicyAugmentation, AddsSelfNoncesAndHashesToTheAllowedDirectives) {
    // Sources are added in a fixed order: 'self' if it is not there yet, then nonces, table hashes
    // and page hashes. An empty setting leaves both directives on. A directive that is switched
    // off keeps its placeholder in the page and gets no hashes; with scripts off, the style nonce
    // is 0, so no number was drawn for the script placeholder. The header is written anew, which
    // is why the final semicolon of the first policy disappears.
    const AugmentCase cases[] = {
        {"nothing to add", "<p>", "default-src 'self';", {}, {}, {}, "<p>", "default-src 'self'"},
        {"table hash only",
         "<p>",
         "default-src 'self'",
         {table_script},
         {},
         {},
         "<p>",
         "default-src 'self'; script-src 'self' 'sha256-table-script'"},
        {"nonces in order, then table hashes, then page hashes",
         "<script nonce=\"__ZORVIA_SCRIPT_NONCE__\"></script><script "
         "nonce=\"__ZORVIA_SCRIPT_NONCE__\"></script>",
         "default-src 'self'",
         {table_script},
         {page_script},
         {},
         "<script nonce=\"0\"></script><script nonce=\"1\"></script>",
         "default-src 'self'; script-src 'self' 'nonce-0' 'nonce-1' 'sha256-table-script' "
         "'sha256-page-script'"},
        {"an existing directive keeps its sources and gets 'self' once",
         "__ZORVIA_SCRIPT_NONCE__",
         "script-src https://cdn.test; img-src 'none'",
         {table_script},
         {},
         {},
         "0",
         "script-src https://cdn.test 'self' 'nonce-0' 'sha256-table-script'; img-src 'none'"},
        {"'self' already present",
         "",
         "script-src 'self' https://cdn.test",
         {table_script},
         {},
         {},
         "",
         "script-src 'self' https://cdn.test 'sha256-table-script'"},
        {"styles get their own directive",
         "<style nonce=\"__ZORVIA_STYLE_NONCE__\">",
         "default-src 'self'",
         {table_script, table_style},
         {page_style},
         {},
         "<style nonce=\"0\">",
         "default-src 'self'; script-src 'self' 'sha256-table-script'; style-src 'self' "
         "'nonce-0' 'sha256-table-style' 'sha256-page-style'"},
        {"script directive switched off",
         "__ZORVIA_SCRIPT_NONCE__ __ZORVIA_STYLE_NONCE__",
         "default-src 'self'",
         {table_script},
         {page_style},
         {.script = false, .style = true},
         "__ZORVIA_SCRIPT_NONCE__ 0",
         "default-src 'self'; style-src 'self' 'nonce-0' "
         "'sha256-page-style'"},
        {"both switched off",
         "__ZORVIA_STYLE_NONCE__",
         "default-src 'self'",
         {table_script},
         {page_style},
         {.script = false, .style = false},
         "__ZORVIA_STYLE_NONCE__",
         "default-src 'self'"},
        {"invalid UTF-8 becomes U+FFFD",
         "a\xFF"
         "b",
         "",
         {},
         {},
         {},
         "a\xEF\xBF\xBD"
         "b",
         ""},
    };
    for (const AugmentCase& augment : cases) {
        SCOPED_TRACE(augment.name);
        // The counter is shared by the whole file, so without this reset the expected numbers
        // would depend on the cases before.
        next_nonce = 0;
        const auto page = augment_page(augment.content, augment.policy, augment.table_hashes,
                                       augment.page_hashes, augment.setting, &counting_source);
        // Content and header exist only on success, so a failure has to end the test before they
        // are read.
        ASSERT_TRUE(page) << page.error();
        EXPECT_EQ(page->content, augment.expected_content);
        EXPECT_EQ(page->policy_header, augment.expected_header);
    }
}

TEST(PolicyAugmentation, NoncesAreWrittenInDecimalWithoutLeadingZeros) {
    // A lambda without captures can still use a static variable, and only such a lambda converts
    // to a plain function pointer, which the + asks for.
    static std::uint64_t value = 0;
    const NonceSource fixed = +[] { return std::expected<std::uint64_t, std::string>(value); };
    // The largest value, 18446744073709551615, would come out negative if the number passed
    // through a signed type.
    for (const std::uint64_t nonce : {std::uint64_t{0}, std::uint64_t{7}, std::uint64_t{1000},
                                      std::numeric_limits<std::uint64_t>::max()}) {
        value = nonce;
        const auto page = augment_page("__ZORVIA_SCRIPT_NONCE__", "", {}, {}, {}, fixed);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->content, std::to_string(nonce));
        // The policy starts empty, so the directive is created with 'self' before the nonce is
        // added.
        EXPECT_EQ(page->policy_header, "script-src 'self' 'nonce-" + std::to_string(nonce) + "'");
    }
}

TEST(PolicyAugmentation, ARandomSourceFailureIsAnErrorOnlyWhenANonceIsNeeded) {
    const auto needs_nonce =
        augment_page("<script nonce=\"__ZORVIA_SCRIPT_NONCE__\">", "", {}, {}, {}, &failing_source);
    ASSERT_FALSE(needs_nonce);
    // The source's own message is kept and a prefix says which step failed.
    EXPECT_EQ(needs_nonce.error(), "failed to make a page nonce: random source failed: test");

    const std::vector<PolicyHash> hashes{table_script};
    // The policy still has a hash to add, but the page has no placeholder, so the failing source
    // does no harm.
    const auto no_nonce =
        augment_page("<p>", "default-src 'self'", hashes, {}, {}, &failing_source);
    EXPECT_TRUE(no_nonce);
}

TEST(PolicyAugmentation, TheOsRandomSourceGivesDistinctNonces) {
    const auto page = augment_page("__ZORVIA_SCRIPT_NONCE__ __ZORVIA_SCRIPT_NONCE__", "", {}, {},
                                   {}, &core::random_u64);
    ASSERT_TRUE(page) << page.error();
    // The space between the two placeholders survives the replacement and separates the two
    // numbers. Equal numbers from a uniform 64-bit source have a chance of one in 2^64, so a
    // failure points to a real repeat.
    const auto space = page->content.find(' ');
    EXPECT_NE(page->content.substr(0, space), page->content.substr(space + 1));
}

} // namespace
} // namespace zorvia::assets

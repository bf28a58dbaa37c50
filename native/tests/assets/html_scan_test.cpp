/*
 * Checks the HTML scanner that finds start tags, their attributes and the raw text inside script
 * and style elements. The first test filters the tags down to inline scripts and styles and
 * compares their exact text, since a hash over that text changes with a single byte. The second
 * checks attribute values and their offsets in the source.
 */
#include <gtest/gtest.h>

#include "asset_table/html_scan.hpp"

namespace zorvia::tools {
namespace {

struct InlineCase {
    std::string_view html;
    std::vector<std::pair<std::string, std::string>> expected; // element name, inline text
};

// The inline scripts and styles the generator hashes: what a page's policy must admit.
std::vector<std::pair<std::string, std::string>> inline_elements(std::string_view html) {
    std::vector<std::pair<std::string, std::string>> found;
    for (const HtmlStartTag& tag : scan_start_tags(html)) {
        // The mere presence of src makes a script external, whatever its value, so the pointer is
        // tested and not the text.
        const bool inline_script = tag.name == "script" && tag.attribute("src") == nullptr;
        if (inline_script || tag.name == "style") {
            found.emplace_back(tag.name, tag.text);
        }
    }
    return found;
}

TEST(HtmlScan, FindsTheExactTextOfInlineScriptsAndStyles) {
    // An element without an end tag runs to the end of the input, but "<script" without ">" is no
    // tag at all. The slash in "<script/>" does not close the element, so "x" is its text, and the
    // stray end tag before it is ignored.
    const InlineCase cases[] = {
        {"<script>a()</script><style>p{}</style>", {{"script", "a()"}, {"style", "p{}"}}},
        {"<SCRIPT type=module>\n  b()\n</SCRIPT>", {{"script", "\n  b()\n"}}},
        {"<script src=\"/x.js\"></script><script SRC=y.js></script>", {}},
        {"<!-- <script>hidden()</script> --><script>shown()</script>", {{"script", "shown()"}}},
        {"<script data-x=\"a>b\" nonce='n'>c()</script>", {{"script", "c()"}}},
        {"<script>if (a < b) { x = '<p>'; }</script>", {{"script", "if (a < b) { x = '<p>'; }"}}},
        // As in browsers, the first end tag closes the element, even inside a string.
        {"<script>x = '</script>';</script>", {{"script", "x = '"}}},
        {"<scripts>no</scripts><styled>no</styled>", {}},
        {"<script>unterminated", {{"script", "unterminated"}}},
        {"<script", {}},
        {"</script><script/>x</script>", {{"script", "x"}}},
        {"<style media=\"print\"></style>", {{"style", ""}}},
    };
    for (const InlineCase& scan : cases) {
        SCOPED_TRACE(scan.html);
        EXPECT_EQ(inline_elements(scan.html), scan.expected);
    }
}

TEST(HtmlScan, ReportsAttributeValuesWithTheirPositions) {
    const std::string_view html = R"(<link rel=stylesheet href='/src/a.css'><img src="b.png" alt>)";
    const auto tags = scan_start_tags(html);
    // The checks below index tags[0] and tags[1], so a wrong count has to stop the test here.
    ASSERT_EQ(tags.size(), 2U);
    const HtmlAttribute* href = tags[0].attribute("href");
    ASSERT_NE(href, nullptr);
    EXPECT_EQ(href->value, "/src/a.css");
    // The offset counts from the start of the whole document, not from the start of the tag.
    EXPECT_EQ(html.substr(href->value_offset, href->value.size()), "/src/a.css");
    EXPECT_EQ(tags[0].attribute("rel")->value, "stylesheet");
    EXPECT_EQ(tags[1].attribute("src")->value, "b.png");
    // An attribute without a value is present with empty text, which differs from the null pointer
    // for an absent one.
    ASSERT_NE(tags[1].attribute("alt"), nullptr);
    EXPECT_EQ(tags[1].attribute("alt")->value, "");
}

} // namespace
} // namespace zorvia::tools

/*
 * Checks how the head of an HTTP answer is read line by line, from the code in the status line to
 * the step reported for the blank line that ends the head. read_all splits a text into lines and
 * feeds them to a ResponseHeadReader; the tests then compare the last step with the head and
 * location the reader holds. The reader keeps state between lines and between heads, so the tests
 * also cover what a new status line or reset() clears.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "services/updater/response_head.hpp"

namespace zorvia::services::updater {
namespace {

using Step = ResponseHeadReader::Step;

// Feeds the lines of `text`, each with its line end, and keeps the step of the last one.
Step read_all(ResponseHeadReader& reader, std::string_view text) {
    // An empty text feeds nothing and yields Step::more. Steps before the last one are dropped, so
    // a text with two heads reports only how the second ended.
    Step step = Step::more;
    while (!text.empty()) {
        const auto end = text.find('\n');
        // The line feed stays part of the line. A last piece without one is passed as it is, so
        // the loop always consumes something and ends.
        const std::string_view line =
            text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
        step = reader.read_line(line);
        text.remove_prefix(line.size());
    }
    return step;
}

// 0 stands for "no code". Several spaces before the code are accepted, and so is a missing reason
// phrase, but the "HTTP/" prefix must be in capitals at the very start.
TEST(ResponseHeadStatus, ReadsTheCodeAsTheHttpLibraryDoes) {
    const std::vector<std::pair<std::string, long>> cases = {
        {"HTTP/1.1 200 OK\r\n", 200},
        {"HTTP/2 404 \r\n", 404},
        {"HTTP/1.0 301\r\n", 301},
        {"HTTP/1.1   503 Busy\r\n", 503},
        // No code: too short, below 100, not digits, missing, or not a status line at all.
        {"HTTP/1.1 20\r\n", 0},
        {"HTTP/1.1 023 Found\r\n", 0},
        {"HTTP/1.1 abc OK\r\n", 0},
        {"HTTP/1.1\r\n", 0},
        {"http/1.1 200 OK\r\n", 0},
        {"X-Status: HTTP/1.1 200\r\n", 0},
    };
    for (const auto& [line, code] : cases) {
        SCOPED_TRACE(line);
        EXPECT_EQ(status_line_code(line), code);
    }
}

// Each case runs a fresh reader over whole lines and checks everything it exposes after the last
// one.
TEST(ResponseHeadReader, EndsEachHeadAsItsStatusSays) {
    struct Case {
        std::string name;
        std::string lines;
        // The step returned for the last line only; it is Step::more as long as no blank line has
        // come.
        Step last;
        // Stays 0 until a head that is not interim has ended: the case "head not ended yet" has
        // already read a 200 and still expects 0.
        long status;
        // Compared in order and with duplicates, so both Location lines of the redirect case
        // appear although only the last one becomes the location.
        HeaderList headers;
        // Empty when the first Content-Length is not usable. "12x" followed by 5 gives nothing
        // rather than 5, and 18446744073709551616 is 2^64, one more than std::uint64_t can hold.
        std::optional<std::uint64_t> content_length;
        // Set only for a redirect. The 304 case lists a Location among its headers and still
        // expects none here.
        std::optional<std::string> location;
    };
    const std::vector<Case> cases = {
        {"final answer, names lower-cased and values trimmed",
         "HTTP/1.1 200 OK\r\nContent-Type:  application/json \t\r\nContent-Length: 154\r\n\r\n",
         Step::complete,
         200,
         {{"content-type", "application/json"}, {"content-length", "154"}},
         154,
         std::nullopt},
        {"interim answer passed over",
         "HTTP/1.1 100 Continue\r\nX-Early: 1\r\n\r\n",
         Step::interim,
         0,
         {{"x-early", "1"}},
         std::nullopt,
         std::nullopt},
        {"the answer after an interim one starts afresh",
         "HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\nHTTP/1.1 204 No Content\r\n\r\n",
         Step::complete,
         204,
         {},
         std::nullopt,
         std::nullopt},
        {"redirect keeps its last Location",
         "HTTP/1.1 302 Found\r\nLocation: /a\r\nlocation: /b\r\n\r\n",
         Step::redirect,
         302,
         {{"location", "/a"}, {"location", "/b"}},
         std::nullopt,
         "/b"},
        {"redirect status without a Location is an answer",
         "HTTP/1.1 307 Temporary Redirect\r\nContent-Length: 3\r\n\r\n",
         Step::complete,
         307,
         {{"content-length", "3"}},
         3,
         std::nullopt},
        {"304 is no redirect",
         "HTTP/1.1 304 Not Modified\r\nLocation: /a\r\n\r\n",
         Step::complete,
         304,
         {{"location", "/a"}},
         std::nullopt,
         std::nullopt},
        {"only the first content length counts, and only a plain number",
         "HTTP/1.1 200 OK\r\nContent-Length: 12x\r\nContent-Length: 5\r\n\r\n",
         Step::complete,
         200,
         {{"content-length", "12x"}, {"content-length", "5"}},
         std::nullopt,
         std::nullopt},
        {"a length past 64 bits is no length",
         "HTTP/1.1 200 OK\r\nContent-Length: 18446744073709551616\r\n\r\n",
         Step::complete,
         200,
         {{"content-length", "18446744073709551616"}},
         std::nullopt,
         std::nullopt},
        {"lines without a colon are skipped, bare line feeds end the head",
         "HTTP/1.1 200 OK\nno colon\n: empty name\n\n",
         Step::complete,
         200,
         {{"", "empty name"}},
         std::nullopt,
         std::nullopt},
        {"head not ended yet",
         "HTTP/1.1 200 OK\r\nA: b\r\n",
         Step::more,
         0,
         {{"a", "b"}},
         std::nullopt,
         std::nullopt},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ResponseHeadReader reader;
        EXPECT_EQ(read_all(reader, test.lines), test.last);
        EXPECT_EQ(reader.head().status, test.status);
        EXPECT_EQ(reader.head().headers, test.headers);
        EXPECT_EQ(reader.head().content_length, test.content_length);
        EXPECT_EQ(reader.location(), test.location);
    }
}

TEST(ResponseHeadReader, ANewStatusLineOrResetForgetsTheEarlierAnswer) {
    ResponseHeadReader reader;
    // Asserted rather than expected, because the checks below mean something only if a location
    // was stored first.
    ASSERT_EQ(read_all(reader, "HTTP/1.1 301 Moved\r\nLocation: /next\r\n\r\n"), Step::redirect);
    // Just the status line is fed, with no blank line after it, so the clearing is shown to happen
    // as the new head begins and not when it ends.
    EXPECT_EQ(read_all(reader, "HTTP/1.1 200 OK\r\n"), Step::more);
    EXPECT_FALSE(reader.location());
    EXPECT_TRUE(reader.head().headers.empty());

    // Leaves a header in an unfinished head, so that reset() has something to drop.
    read_all(reader, "X: y\r\n");
    reader.reset();
    EXPECT_TRUE(reader.head().headers.empty());
    // Without a status line since the reset, an ended head has no status.
    EXPECT_EQ(read_all(reader, "\r\n"), Step::complete);
    EXPECT_EQ(reader.head().status, 0);
}

} // namespace
} // namespace zorvia::services::updater

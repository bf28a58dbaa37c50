/*
 * Runs Rfc3339Time::parse over two tables: texts it accepts, each with the form to_string gives
 * back, and texts it refuses, each with a piece of the error. The result either holds a time or an
 * error message, so each loop asserts which one it has before reading it.
 */
#include <gtest/gtest.h>

#include "core/rfc3339.hpp"

namespace zorvia::core {
namespace {

struct WrittenBack {
    const char* text;
    const char* written; // as the time is written back
};

// Spelling is normalised but the instant is not moved to UTC: lower-case t and z become capitals
// and a zero offset of either sign becomes Z, while +05:30 stays. Nine fraction digits are kept at
// most, and trailing zeros go, so .500 becomes .5 and .000 vanishes with its point.
TEST(Rfc3339, KeepsTheOffsetAndTrimsTheFraction) {
    const WrittenBack cases[] = {
        {"2020-06-22T19:25:57Z", "2020-06-22T19:25:57Z"},
        {"2020-06-22t19:25:57z", "2020-06-22T19:25:57Z"},
        {"2020-06-22T19:25:57+00:00", "2020-06-22T19:25:57Z"},
        {"2020-06-22T19:25:57-00:00", "2020-06-22T19:25:57Z"},
        {"2020-06-22T19:25:57+05:30", "2020-06-22T19:25:57+05:30"},
        {"2020-06-22T19:25:57-08:00", "2020-06-22T19:25:57-08:00"},
        {"2020-06-22T19:25:57.500Z", "2020-06-22T19:25:57.5Z"},
        {"2020-06-22T19:25:57.000Z", "2020-06-22T19:25:57Z"},
        {"2020-06-22T19:25:57.123456789+01:00", "2020-06-22T19:25:57.123456789+01:00"},
        {"2020-06-22T19:25:57.1234567891Z", "2020-06-22T19:25:57.123456789Z"},
        {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00Z"},
        {"2000-02-29T23:59:59Z", "2000-02-29T23:59:59Z"},
        // Leap seconds end a month at 23:59:60 UTC, whatever the local offset says.
        {"2016-12-31T23:59:60Z", "2016-12-31T23:59:60Z"},
        {"2017-01-01T00:59:60+01:00", "2017-01-01T00:59:60+01:00"},
        {"2015-06-30T18:59:60-05:00", "2015-06-30T18:59:60-05:00"},
    };
    for (const auto& [text, written] : cases) {
        SCOPED_TRACE(text);
        const auto time = Rfc3339Time::parse(text);
        ASSERT_TRUE(time) << time.error();
        EXPECT_EQ(time->to_string(), written);
    }
    const auto time = Rfc3339Time::parse("2020-06-22T19:25:57.25-01:30");
    ASSERT_TRUE(time);
    // The fraction is held in nanoseconds, so .25 is 250,000,000, and the offset in signed
    // minutes, so -01:30 is -(60 + 30) = -90.
    EXPECT_EQ(*time, (Rfc3339Time{2020, 6, 22, 19, 25, 57, 250'000'000, -90}));
}

struct Refused {
    const char* text;
    // Only a part of the message, so the wording around it may change without breaking the test.
    const char* message_holds;
};

TEST(Rfc3339, RefusesBadDatesAndSaysWhichPart) {
    // February 29 is refused in 1900, a century year not divisible by 400. Second 60 is refused at
    // 23:59 UTC on June 22, which does not end a month, and at 22:59 UTC on December 31, which is
    // an hour early.
    const Refused cases[] = {
        {"", "'year'"},
        {"2020-6-22T19:25:57Z", "'month'"},
        {"2020-13-01T00:00:00Z", "'month' component is out of range"},
        {"2020-00-01T00:00:00Z", "'month' component is out of range"},
        {"2021-02-29T00:00:00Z", "'day' component is out of range"},
        {"1900-02-29T00:00:00Z", "'day' component is out of range"},
        {"2020-04-31T00:00:00Z", "'day' component is out of range"},
        {"2020-06-22 19:25:57Z", "separated by 'T'"},
        {"2020-06-22", "separated by 'T'"},
        {"2020-06-22T24:00:00Z", "'hour' component is out of range"},
        {"2020-06-22T19:60:00Z", "'minute' component is out of range"},
        {"2020-06-22T19:25:61Z", "'second' component is out of range"},
        {"2020-06-22T23:59:60Z", "'second' component is out of range"},
        {"2016-12-31T22:59:60Z", "'second' component is out of range"},
        {"2020-06-22T19:25Z", "separator after the 'minute'"},
        {"2020-06-22T19:25:57", "'offset'"},
        {"2020-06-22T19:25:57.Z", "'fraction of a second'"},
        {"2020-06-22T19:25:57+0100", "separator after the 'offset hour'"},
        {"2020-06-22T19:25:57+24:00", "'offset hour' component is out of range"},
        {"2020-06-22T19:25:57+01:60", "'offset minute' component is out of range"},
        {"2020-06-22T19:25:57Z ", "text after the offset"},
        {"2020-06-22T19:25:57ZZ", "text after the offset"},
        {"２020-06-22T19:25:57Z", "'year'"},
    };
    for (const auto& [text, message_holds] : cases) {
        SCOPED_TRACE(text);
        const auto time = Rfc3339Time::parse(text);
        // The streamed text is evaluated only when the assertion fails, which is when there is a
        // time to print.
        ASSERT_FALSE(time) << time->to_string();
        EXPECT_NE(time.error().find(message_holds), std::string::npos) << time.error();
    }
}

} // namespace
} // namespace zorvia::core

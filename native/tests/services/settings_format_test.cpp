/*
 * Pins down the settings file format from both sides: the exact bytes write_settings produces, the
 * input read_settings accepts or refuses, and the round trip between them. Most tests are tables
 * whose entries are given as JSON text and turned into Entries by entries_of. Both functions
 * return either a value or an error text, and the failure cases look for a telling part of that
 * text. The nesting limit is tested on both sides of its edge, through nested_arrays.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "services/store/settings_format.hpp"

namespace zorvia::services::store {
namespace {

// Uses the JSON library directly instead of read_settings, so the writer tests do not depend on
// the reader. A malformed text throws and fails the test.
Entries entries_of(std::string_view json_text) {
    return nlohmann::json::parse(json_text).get<Entries>();
}

// `depth` arrays inside each other, innermost holding 0.
std::string nested_arrays(std::size_t depth) {
    // A depth of 2 gives "[[0]]". The object that holds the value adds one more level to the
    // total.
    return std::string(depth, '[') + "0" + std::string(depth, ']');
}

struct WriteCase {
    std::string name;
    std::string entries; // as JSON text, so that 2.0 arrives as a floating-point number
    std::string bytes;
};

// The table fixes what a reader of the file would notice: keys sorted by byte, two spaces per
// level, empty containers kept on one line and no final line feed. 18446744073709551615 still fits
// an unsigned 64-bit integer, while the next number up is parsed as a float and so gains ".0".
// Only quotes, backslashes and control characters below 0x20 are escaped; 0x7f and non-ASCII text
// go out raw.
TEST(SettingsFileWriter, WritesTheExactBytes) {
    const std::vector<WriteCase> cases = {
        {"empty store", "{}", "{}"},
        {"launcher key", R"({"school_key":"demo"})", "{\n  \"school_key\": \"demo\"\n}"},
        {"scalars", R"({"n":null,"t":true,"f":false})",
         "{\n  \"f\": false,\n  \"n\": null,\n  \"t\": true\n}"},
        {"integers stay integers",
         R"({"a":0,"b":-7,"c":9223372036854775807,"d":-9223372036854775808,"e":18446744073709551615})",
         "{\n  \"a\": 0,\n  \"b\": -7,\n  \"c\": 9223372036854775807,\n  \"d\": "
         "-9223372036854775808,\n  \"e\": 18446744073709551615\n}"},
        {"floats keep a point or an exponent",
         R"({"a":2.0,"b":-0.0,"c":0.1,"d":1e20,"e":1.5e-7,"f":123456.789,"g":18446744073709551616})",
         "{\n  \"a\": 2.0,\n  \"b\": -0.0,\n  \"c\": 0.1,\n  \"d\": 1e+20,\n  \"e\": 1.5e-07,\n  "
         "\"f\": 123456.789,\n  \"g\": 18446744073709551616.0\n}"},
        {"nested members sorted, indented two more per level",
         R"({"v":{"b":1,"a":{"d":[],"c":{}}}})",
         "{\n  \"v\": {\n    \"a\": {\n      \"c\": {},\n      \"d\": []\n    },\n    \"b\": 1\n  "
         "}\n}"},
        {"arrays", R"({"list":[1,[2,3],{"k":"v"}]})",
         "{\n  \"list\": [\n    1,\n    [\n      2,\n      3\n    ],\n    {\n      \"k\": \"v\"\n  "
         "  }\n  ]\n}"},
        {"minimal escapes, lower-case hex",
         "{\"s\":\"q\\\" b\\\\ \\b\\f\\n\\r\\t \\u0001\\u001f\\u007f / \\u00e9 \\ud83d\\ude00\"}",
         "{\n  \"s\": \"q\\\" b\\\\ \\b\\f\\n\\r\\t \\u0001\\u001f\x7f / \xc3\xa9 "
         "\xf0\x9f\x98\x80\"\n}"},
        {"escaped keys, NUL included", "{\"a\\u0000b\\n\":1,\"\\u001b\":2}",
         "{\n  \"\\u001b\": 2,\n  \"a\\u0000b\\n\": 1\n}"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto written = write_settings(entries_of(test.entries));
        ASSERT_TRUE(written.has_value()) << written.error();
        EXPECT_EQ(*written, test.bytes);
    }
}

TEST(SettingsFileWriter, LauncherFileIsTwentySixBytes) {
    auto written = write_settings(entries_of(R"({"school_key":"demo"})"));
    ASSERT_TRUE(written.has_value());
    // The count is 2 for the brace and line feed, 22 for the indented member, and 2 for the line
    // feed and closing brace.
    EXPECT_EQ(written->size(), 26U);
    EXPECT_FALSE(written->ends_with("\n"));
}

TEST(SettingsFileWriter, RefusesWhatAFileCannotHold) {
    struct Case {
        std::string name;
        Entries entries;
        std::string error_part;
    };
    // A lone 0xe9 opens a three-byte UTF-8 sequence that never continues.
    Entries not_utf8;
    not_utf8["k"] = std::string("caf\xe9");
    // 0xc0 0xaf spells "/" in two bytes where one is enough, which UTF-8 forbids. It sits in a key
    // to show that keys are checked as well as values.
    Entries bad_key;
    bad_key[std::string("\xc0\xaf")] = 1;
    // These three bytes would encode U+D800, a surrogate, which is no character of its own.
    Entries surrogate;
    surrogate["k"] = std::string("\xed\xa0\x80");
    // JSON has no notation for NaN, so the writer has to report it rather than put something else
    // in the file.
    Entries nan;
    nan["k"] = std::nan("");
    Entries too_deep;
    // 127 arrays plus the enclosing object make 128 levels, the first depth that is refused.
    too_deep["k"] = nlohmann::json::parse(nested_arrays(max_nesting - 1));
    const std::vector<Case> cases = {
        {"invalid UTF-8 in a value", not_utf8, "invalid UTF-8"},
        {"overlong form in a key", bad_key, "invalid UTF-8"},
        {"encoded surrogate", surrogate, "invalid UTF-8"},
        {"NaN", nan, "NaN"},
        {"128 levels", too_deep, "128 levels"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto written = write_settings(test.entries);
        ASSERT_FALSE(written.has_value());
        // Only a part of the message is compared, so its other wording may change freely; the
        // whole message is printed on a mismatch.
        EXPECT_NE(written.error().find(test.error_part), std::string::npos) << written.error();
    }
}

// Together with the "128 levels" case above, this puts the writer's limit exactly where the reader
// has it: whatever can be written can be read back.
TEST(SettingsFileWriter, WritesTheDeepestNestingTheReaderAccepts) {
    Entries deepest;
    deepest["k"] = nlohmann::json::parse(nested_arrays(max_nesting - 2)); // 127 levels in all
    auto written = write_settings(deepest);
    ASSERT_TRUE(written.has_value()) << written.error();
    auto read = read_settings(*written);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read, deepest);
}

// An empty error_part marks a case that must succeed; otherwise `entries` is ignored.
struct ReadCase {
    std::string name;
    std::string bytes;
    std::string entries;    // expected entries as JSON text, when the read succeeds
    std::string error_part; // part of the error, when it fails
};

// The positions in the errors count from 1. In the "128 levels" case the text before the arrays
// takes columns 1 to 5 and the object is level 1, so the 127th bracket opens level 128 at column 5
// + 127 = 132. The case with a raw NUL passes its length of 9, since a plain C string would end at
// that byte.
TEST(SettingsFileReader, AcceptsAndRefusesAsTheFormatSays) {
    const std::vector<ReadCase> cases = {
        {"empty object", "{}", "{}", ""},
        {"whitespace around", " \t\r\n{ }\r\n\t ", "{}", ""},
        {"later duplicate wins", R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})", ""},
        {"escapes decoded", R"({"k":"\u00e9\ud83d\ude00\/"})",
         "{\"k\":\"\xc3\xa9\xf0\x9f\x98\x80/\"}", ""},
        {"127 levels", "{\"k\":" + nested_arrays(max_nesting - 2) + "}",
         "{\"k\":" + nested_arrays(max_nesting - 2) + "}", ""},
        {"empty file", "", "", "line 1, column 1"},
        {"only whitespace", "  \n", "", "unexpected end of input"},
        {"byte-order mark", "\xEF\xBB\xBF{}", "", "byte-order mark"},
        {"top-level array", "[1]", "", "found array"},
        {"top-level string", "\n \"x\"", "", "found string at line 2, column 2"},
        {"top-level number", "1", "", "found number"},
        {"text after the object", "{} x", "", "line 1, column 4"},
        {"second object", "{}{}", "", "parse error"},
        {"trailing comma", R"({"a":1,})", "", "parse error"},
        {"comment", "/**/{}", "", "parse error"},
        {"invalid UTF-8", "{\"a\":\"\xff\"}", "", "UTF-8"},
        {"overlong UTF-8", "{\"a\":\"\xc0\xaf\"}", "", "UTF-8"},
        {"UTF-8 surrogate", "{\"a\":\"\xed\xa0\x80\"}", "", "UTF-8"},
        {"lone surrogate escape", R"({"a":"\ud800"})", "", "surrogate"},
        {"NUL byte raw in a string", std::string("{\"a\":\"\0\"}", 9), "", "parse error"},
        {"128 levels", "{\"k\":" + nested_arrays(max_nesting - 1) + "}", "",
         "128 levels deep or more at line 1, column 132"},
        {"fault on a later line", "{\n  \"a\": 1\n  \"b\": 2\n}", "", "line 3"},
        {"number beyond double", R"({"a":1e400})", "", "1e400"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto read = read_settings(test.bytes);
        if (test.error_part.empty()) {
            ASSERT_TRUE(read.has_value()) << read.error();
            // JSON comparison treats 1 and 1.0 as equal, so this checks values but not the kind of
            // number; the round-trip test does that.
            EXPECT_EQ(nlohmann::json(*read), nlohmann::json::parse(test.entries));
        } else {
            ASSERT_FALSE(read.has_value());
            EXPECT_NE(read.error().find(test.error_part), std::string::npos) << read.error();
        }
    }
}

TEST(SettingsFileReader, SurvivesHostileDepthWithoutRecursing) {
    // Deep enough to overflow any stack if the parser or a destructor recursed on it.
    const std::string hostile = "{\"k\":" + std::string(5'000'000, '[');
    auto read = read_settings(hostile);
    ASSERT_FALSE(read.has_value());
    // The text also ends without closing anything. Getting the depth error shows that the limit is
    // what stopped the reading, not the missing end.
    EXPECT_NE(read.error().find("128 levels"), std::string::npos);
}

// The escaped quote in the middle must not end the string for the level count, or the 500 braces
// after it would pass the limit.
TEST(SettingsFileReader, BracketsInsideStringsDoNotCount) {
    const std::string text =
        "{\"k\":\"" + std::string(500, '[') + "\\\"" + std::string(500, '{') + "\"}";
    auto read = read_settings(text);
    ASSERT_TRUE(read.has_value()) << read.error();
    // 500 brackets, one quote decoded from its two-character escape, and 500 braces.
    EXPECT_EQ(read->at("k").get<std::string>().size(), 1001U);
}

// The inputs include the edges of double: 5e-324 is the smallest positive value,
// 2.2250738585072014e-308 the smallest normal one and 1.7976931348623157e308 the largest. Empty
// and NUL keys are there too.
TEST(SettingsFileFormat, RoundTripsByteForByte) {
    const std::vector<std::string> stores = {
        "{}",
        R"({"school_key":"demo"})",
        R"({"a":2.0,"b":[1,2.5,-3,"x",null,true],"c":{"z":{},"y":[[]]},"d":1.7976931348623157e308})",
        R"({"":"","\u0000":"\u0000","\u007f":"\ud800\udc00","long":"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"})",
        R"({"num":[5e-324,2.2250738585072014e-308,0.30000000000000004,1e21,-1e-7,4294967296]})",
    };
    for (const auto& text : stores) {
        SCOPED_TRACE(text);
        const Entries original = entries_of(text);
        auto written = write_settings(original);
        ASSERT_TRUE(written.has_value()) << written.error();
        auto read = read_settings(*written);
        ASSERT_TRUE(read.has_value()) << read.error();
        EXPECT_EQ(*read, original);
        // Same kinds of numbers too: 2.0 must come back as a float, 4294967296 as an integer.
        for (const auto& [key, value] : original) {
            // dump() is compared because == would accept 2 for 2.0.
            EXPECT_EQ(read->at(key).dump(), value.dump());
        }
        // The input text is laid out differently from the file, so the byte comparison is between
        // the first write and a second one made from what was read back.
        auto again = write_settings(*read);
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(*again, *written);
    }
}

} // namespace
} // namespace zorvia::services::store

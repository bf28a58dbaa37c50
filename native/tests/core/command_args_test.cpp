/*
 * Checks how a command's JSON arguments are turned into typed values. A CommandArgs is built from
 * a command name and a JSON value, then asked for keys as required or optional. The command name
 * matters only for errors, where it appears next to the key and the reason.
 */
#include <gtest/gtest.h>

#include "core/command_args.hpp"

namespace zorvia::core {
namespace {

using nlohmann::json;

TEST(CommandArgs, ReadsRequiredAndOptionalValues) {
    const json args = {{"name", "Ada"}, {"rid", 7}, {"flag", true}, {"nothing", nullptr}};
    CommandArgs reader("cmd", args);
    EXPECT_EQ(reader.required<std::string>("name").value(), "Ada");
    EXPECT_EQ(reader.required<std::uint32_t>("rid").value(), 7U);
    EXPECT_EQ(reader.optional<bool>("flag").value(), true);
    EXPECT_EQ(reader.optional<bool>("absent").value(), std::nullopt);
    // For an optional value, null means the same as an absent key. A required value treats the two
    // differently: null is an invalid type, an absent key is a missing one.
    EXPECT_EQ(reader.optional<bool>("nothing").value(), std::nullopt);
}

TEST(CommandArgs, ErrorTextsNameKeyCommandAndReason) {
    struct Case {
        json args;
        std::string expected;
    };
    // Arguments that are not an object at all, such as an array, are reported like an object
    // without the key. The other rows show how each JSON type is named in the reason.
    const Case cases[] = {
        {json::object(),
         "invalid args `name` for command `greet`: command greet missing required key name"},
        {json::array(),
         "invalid args `name` for command `greet`: command greet missing required key name"},
        {{{"name", 5}},
         "invalid args `name` for command `greet`: invalid type: integer `5`, expected a string"},
        {{{"name", nullptr}},
         "invalid args `name` for command `greet`: invalid type: null, expected a string"},
        {{{"name", true}},
         "invalid args `name` for command `greet`: invalid type: boolean `true`, expected a "
         "string"},
        {{{"name", 1.5}},
         "invalid args `name` for command `greet`: invalid type: floating point `1.5`, expected a "
         "string"},
        {{{"name", json::array()}},
         "invalid args `name` for command `greet`: invalid type: sequence, expected a string"},
        {{{"name", json::object()}},
         "invalid args `name` for command `greet`: invalid type: map, expected a string"},
    };
    for (const auto& [args, expected] : cases) {
        SCOPED_TRACE(args.dump());
        auto name = CommandArgs("greet", args).required<std::string>("name");
        ASSERT_FALSE(name);
        EXPECT_EQ(name.error(), expected);
    }
}

TEST(CommandArgs, NumbersOutOfRangeAreRefused) {
    // 4294967296 is 2^32, one more than the largest 32-bit unsigned value, so it must fail as
    // uint32_t and succeed as uint64_t. A number outside the range is an invalid value, whereas a
    // string of digits is an invalid type and is not converted.
    const json args = {{"negative", -1}, {"huge", 4294967296ULL}, {"text", "1"}};
    CommandArgs reader("get", args);
    EXPECT_EQ(
        reader.required<std::uint32_t>("negative").error(),
        "invalid args `negative` for command `get`: invalid value: integer `-1`, expected u32");
    EXPECT_FALSE(reader.required<std::uint32_t>("huge"));
    EXPECT_EQ(reader.required<std::uint64_t>("huge").value(), 4294967296ULL);
    EXPECT_EQ(reader.required<std::uint32_t>("text").error(),
              "invalid args `text` for command `get`: invalid type: string \"1\", expected u32");
}

TEST(CommandArgs, HugeStringsAreCutInTheReason) {
    // The value has 1,048,576 characters; the message must stay below 200 bytes, so it cannot
    // quote the value whole.
    const json args = {{"rid", std::string(1 << 20, 'x')}};
    auto rid = CommandArgs("get", args).required<std::uint32_t>("rid");
    ASSERT_FALSE(rid);
    EXPECT_LT(rid.error().size(), 200U);
}

} // namespace
} // namespace zorvia::core

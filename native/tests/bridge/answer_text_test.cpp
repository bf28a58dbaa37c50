#include <gtest/gtest.h>

#include "bridge/answer_text.hpp"

namespace zorvia::bridge {
namespace {

using nlohmann::json;

TEST(AnswerText, IsWhatThePageParses) {
    struct Case {
        CommandResult result;
        std::string text;
    };
    const Case cases[] = {
        {json(nullptr), R"({"id":7,"ok":true,"value":null})"},
        {json{{"b", 1}, {"a", "é"}}, R"({"id":7,"ok":true,"value":{"a":"é","b":1}})"},
        // An answer built in order keeps it, down to its nested objects.
        {nlohmann::ordered_json{{"rid", 3}, {"raw", {{"z", 1}, {"a", 2}}}},
         R"({"id":7,"ok":true,"value":{"rid":3,"raw":{"z":1,"a":2}}})"},
        {json("line\nbreak \"quoted\""), R"({"id":7,"ok":true,"value":"line\nbreak \"quoted\""})"},
        {command_error("Command x not found"),
         R"({"id":7,"ok":false,"error":"Command x not found"})"},
        {command_error("tab\there"), R"({"id":7,"ok":false,"error":"tab\there"})"},
        // A file name that is not UTF-8 still reaches the page, with the bad byte replaced.
        {json("caf\xE9.txt"), "{\"id\":7,\"ok\":true,\"value\":\"caf\xEF\xBF\xBD.txt\"}"},
    };
    for (const auto& [result, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(answer_text(7, result), text);
    }
    // Ids keep all their 32 bits.
    EXPECT_EQ(answer_text(4294967295U, json(1)), R"({"id":4294967295,"ok":true,"value":1})");
}

} // namespace
} // namespace zorvia::bridge

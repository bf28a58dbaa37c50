// The web-platform-tests suites for URL parsing, domain-to-ASCII and percent-encoding, each
// case its own test.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "web/url.hpp"
#include "wpt_data.hpp"

namespace zorvia::web {
namespace {

using nlohmann::json;
using testing::case_name;
using testing::load_wpt_file;
using testing::skip_reason;

// Parameter shared by the three suites below; data is the JSON entry, to which
// percent_encoding_cases adds a key.
struct WptCase {
    std::string name;
    json data;
};

// Builds one case per object in the array and passes over other entries, such as plain strings. A
// load error gives an empty list, because this runs during test registration.
std::vector<WptCase> object_cases(std::string_view file, std::string_view input_key) {
    std::vector<WptCase> cases;
    const auto loaded = load_wpt_file(file);
    if (!loaded) {
        return cases; // the suite's data test reports why
    }
    std::size_t index = 0;
    for (const auto& entry : *loaded) {
        if (entry.is_object()) {
            // An entry without the key gets a name made of its number alone.
            cases.push_back({case_name(index, entry.value(std::string(input_key), "")), entry});
        }
        // Advances for passed-over entries too, so the number in a test name is the entry's
        // position in the data.
        ++index;
    }
    return cases;
}

// Keeps GoogleTest's parameter output to the case name instead of the struct's contents.
void PrintTo(const WptCase& wpt_case, std::ostream* out) {
    *out << wpt_case.name;
}

std::string test_name(const ::testing::TestParamInfo<WptCase>& info) {
    return info.param.name;
}

// Missing or damaged data fails here rather than leaving an empty suite that passes.
TEST(UrlWptData, SuitesAreReadable) {
    for (const auto* file : {"urltestdata.json", "toascii.json", "percent-encoding.json"}) {
        const auto loaded = load_wpt_file(file);
        EXPECT_TRUE(loaded.has_value()) << loaded.error();
    }
}

class UrlTestData : public ::testing::TestWithParam<WptCase> {};

TEST_P(UrlTestData, ParsesAsTheStandardSays) {
    const json& data = GetParam().data;
    const std::string input = data.at("input").get<std::string>();
    SCOPED_TRACE("input: " + input);
    if (auto reason = skip_reason("urltestdata", input)) {
        GTEST_SKIP() << *reason;
    }
    // Held in an optional so that its address can be passed on. A null or missing base in the data
    // leaves it empty, and the input is then parsed on its own.
    std::optional<Url> base;
    if (data.contains("base") && data.at("base").is_string()) {
        auto parsed_base = Url::parse(data.at("base").get<std::string>());
        ASSERT_TRUE(parsed_base.has_value()) << "base does not parse: " << parsed_base.error();
        base = std::move(*parsed_base);
    }
    const auto url = Url::parse(input, base ? &*base : nullptr);
    // The failure key is present just for inputs that must be refused, so its absence counts as
    // false.
    if (data.value("failure", false)) {
        EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
        return;
    }
    ASSERT_TRUE(url.has_value()) << url.error();
    // at() throws when an expected key is missing, so an incomplete case fails instead of passing
    // unchecked.
    EXPECT_EQ(url->href(), data.at("href").get<std::string>());
    EXPECT_EQ(url->protocol(), data.at("protocol").get<std::string>());
    EXPECT_EQ(url->username(), data.at("username").get<std::string>());
    EXPECT_EQ(url->password(), data.at("password").get<std::string>());
    EXPECT_EQ(url->host(), data.at("host").get<std::string>());
    EXPECT_EQ(url->hostname(), data.at("hostname").get<std::string>());
    EXPECT_EQ(url->port_text(), data.at("port").get<std::string>());
    EXPECT_EQ(url->pathname(), data.at("pathname").get<std::string>());
    EXPECT_EQ(url->search(), data.at("search").get<std::string>());
    EXPECT_EQ(url->hash(), data.at("hash").get<std::string>());
    // Origin and searchParams are optional in the data and compared where given.
    if (data.contains("origin")) {
        EXPECT_EQ(url->origin(), data.at("origin").get<std::string>());
    }
    if (data.contains("searchParams")) {
        EXPECT_EQ(url->search_params(), data.at("searchParams").get<std::string>());
    }
    // The serialisation parses back to itself.
    const auto again = Url::parse(url->href());
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(again->href(), url->href());
}

INSTANTIATE_TEST_SUITE_P(Wpt, UrlTestData,
                         ::testing::ValuesIn(object_cases("urltestdata.json", "input")), test_name);
// Allows an empty case list, which follows from unreadable data; SuitesAreReadable is the test
// that fails then.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(UrlTestData);

// Each domain takes three routes, in a parsed URL and through two setters, and all of them must
// agree with the one expected output.
class ToAscii : public ::testing::TestWithParam<WptCase> {
protected:
    std::string input() const { return GetParam().data.at("input").get<std::string>(); }
    // A null output in the data means the domain must be rejected, which the tests see as nullopt.
    std::optional<std::string> expected() const {
        const json& output = GetParam().data.at("output");
        return output.is_null() ? std::nullopt : std::optional(output.get<std::string>());
    }
    // The route is part of the key, as in "input url", so one route can be skipped while the
    // others still run.
    std::optional<std::string> skip_listed(std::string_view variant) const {
        return skip_reason("toascii", input() + " " + std::string(variant));
    }
};

TEST_P(ToAscii, InAUrl) {
    if (auto reason = skip_listed("url")) {
        GTEST_SKIP() << *reason;
    }
    // The path shows where the host ended: an input that spilled over into the path would change
    // pathname.
    const auto url = Url::parse("https://" + input() + "/x");
    if (!expected()) {
        EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
        return;
    }
    ASSERT_TRUE(url.has_value()) << url.error();
    EXPECT_EQ(url->host(), *expected());
    EXPECT_EQ(url->hostname(), *expected());
    EXPECT_EQ(url->pathname(), "/x");
    EXPECT_EQ(url->href(), "https://" + *expected() + "/x");
}

TEST_P(ToAscii, ThroughTheHostSetter) {
    if (auto reason = skip_listed("host")) {
        GTEST_SKIP() << *reason;
    }
    // A known host to start from, so that a refused value can be recognised below.
    auto url = Url::parse("https://x/x");
    ASSERT_TRUE(url.has_value());
    url->set_host(input());
    // A rejected domain must leave the old host in place, hence "x" when no output is expected.
    EXPECT_EQ(url->host(), expected().value_or("x"));
}

TEST_P(ToAscii, ThroughTheHostnameSetter) {
    if (auto reason = skip_listed("hostname")) {
        GTEST_SKIP() << *reason;
    }
    auto url = Url::parse("https://x/x");
    ASSERT_TRUE(url.has_value());
    url->set_hostname(input());
    // The same rule as for set_host: on rejection the starting hostname remains.
    EXPECT_EQ(url->hostname(), expected().value_or("x"));
}

INSTANTIATE_TEST_SUITE_P(Wpt, ToAscii, ::testing::ValuesIn(object_cases("toascii.json", "input")),
                         test_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ToAscii);

// One case per input and document encoding, as the suite defines them.
std::vector<WptCase> percent_encoding_cases() {
    // Splits each entry by the keys of its output object. Every case gets its own copy of the
    // entry with the chosen key stored under "encoding", where the test body reads it.
    std::vector<WptCase> cases;
    for (const auto& unit : object_cases("percent-encoding.json", "input")) {
        for (const auto& [encoding, output] : unit.data.at("output").items()) {
            json data = unit.data;
            data["encoding"] = encoding;
            // case_name(0, "utf-8") gives "0000_utf_8", and substr(5) cuts off "0000_", leaving
            // "utf_8" to tell the cases of one input apart.
            cases.push_back({unit.name + "_" + case_name(0, encoding).substr(5), data});
        }
    }
    return cases;
}

class PercentEncoding : public ::testing::TestWithParam<WptCase> {};

TEST_P(PercentEncoding, QueryAndFragmentOfADocumentUrl) {
    const json& data = GetParam().data;
    const std::string input = data.at("input").get<std::string>();
    const std::string encoding = data.at("encoding").get<std::string>();
    if (auto reason = skip_reason("percent-encoding", input + " " + encoding)) {
        GTEST_SKIP() << *reason;
    }
    // The input goes in unescaped, so it must not contain "#", which would end the query early.
    const auto url = Url::parse("https://doc.example/?" + input + "#" + input);
    ASSERT_TRUE(url.has_value()) << url.error();
    // Compared without their leading "#" and "?", which are checked apart.
    EXPECT_EQ(url->hash().substr(0, 1), "#");
    // The fragment is compared with the utf-8 output whatever the case's encoding; the query below
    // uses the output for that encoding.
    EXPECT_EQ(url->hash().substr(1), data.at("output").at("utf-8").get<std::string>());
    EXPECT_EQ(url->search().substr(0, 1), "?");
    EXPECT_EQ(url->search().substr(1), data.at("output").at(encoding).get<std::string>());
}

INSTANTIATE_TEST_SUITE_P(Wpt, PercentEncoding, ::testing::ValuesIn(percent_encoding_cases()),
                         test_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PercentEncoding);

} // namespace
} // namespace zorvia::web

// The web-platform-tests URL Pattern suite, each case its own test.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "web/url_pattern.hpp"
#include "wpt_data.hpp"

namespace zorvia::web {
namespace {

using nlohmann::json;

// The name becomes part of the GoogleTest test name, so it must be unique in the suite and hold
// just letters, digits and underscores; data keeps the whole JSON entry for the test body.
struct PatternCase {
    std::string name;
    json data;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so output shows
// the short name instead of a dump of the struct.
void PrintTo(const PatternCase& pattern_case, std::ostream* out) {
    *out << pattern_case.name;
}

// Evaluated while tests are being registered, where no assertion can report a failure; that is why
// a load error turns into an empty list.
std::vector<PatternCase> pattern_cases() {
    std::vector<PatternCase> cases;
    const auto loaded = testing::load_wpt_file("urlpatterntestdata.json");
    if (!loaded) {
        return cases; // the suite's data test reports why
    }
    // The position keeps names unique when two patterns share the same readable part.
    std::size_t index = 0;
    for (const auto& entry : *loaded) {
        // The whole argument array is dumped for the name: [{"pathname":"/foo/bar"}] at index 0
        // becomes 0000_pathname_foo_bar_.
        cases.push_back({testing::case_name(index, entry.at("pattern").dump()), entry});
        ++index;
    }
    return cases;
}

// The order must match all_url_components entry for entry, because the test pairs the two arrays
// by index.
constexpr std::array component_names{"protocol", "username", "password", "hostname",
                                     "port",     "pathname", "search",   "hash"};

// A key that is absent leaves its field untouched, while a key holding "" sets an empty string;
// the pattern API can tell the two apart. A value that is not a string makes get throw, which
// fails the test.
UrlPatternInit init_from_json(const json& object) {
    UrlPatternInit init;
    const auto take = [&](const char* key, std::optional<std::string>& field) {
        if (object.contains(key)) {
            field = object.at(key).get<std::string>();
        }
    };
    take("protocol", init.protocol);
    take("username", init.username);
    take("password", init.password);
    take("hostname", init.hostname);
    take("port", init.port);
    take("pathname", init.pathname);
    take("search", init.search);
    take("hash", init.hash);
    take("baseURL", init.base_url);
    return init;
}

// Looks a component up by name through pointers into init, which live no longer than this call,
// and returns a copy. A name outside the table makes at() throw; the base URL is not in it.
std::optional<std::string> init_field(const UrlPatternInit& init, std::string_view component) {
    const std::map<std::string_view, const std::optional<std::string>*> fields{
        {"protocol", &init.protocol}, {"username", &init.username}, {"password", &init.password},
        {"hostname", &init.hostname}, {"port", &init.port},         {"pathname", &init.pathname},
        {"search", &init.search},     {"hash", &init.hash}};
    return *fields.at(component);
}

// Builds the pattern the way the suite's constructor call would; nullopt error means the
// combination itself is refused (a base URL beside an init record).
std::expected<UrlPattern, std::string> construct(const json& arguments) {
    UrlPatternOptions options;
    std::optional<std::string> base;
    // (input, options) or (input, baseURL, options): with three arguments the second is
    // always the base URL, and an object there reads as "[object Object]".
    if (arguments.size() == 3) {
        base = arguments[1].is_string() ? arguments[1].get<std::string>() : "[object Object]";
        options.ignore_case = arguments[2].is_object() && arguments[2].value("ignoreCase", false);
    } else if (arguments.size() == 2) {
        // With two arguments the type of the second decides: a string is the base URL, anything
        // else is read as the options, as in ["/foo", {"ignoreCase": true}].
        if (arguments[1].is_string()) {
            base = arguments[1].get<std::string>();
        } else {
            options.ignore_case = arguments[1].value("ignoreCase", false);
        }
    }
    // Must come before the checks below, since indexing a const empty JSON array is undefined
    // behaviour.
    if (arguments.empty()) {
        return UrlPattern::compile(UrlPatternInit{}, options);
    }
    if (arguments[0].is_string()) {
        return UrlPattern::compile(arguments[0].get<std::string>(), base, options);
    }
    // Reached just for an init record. A baseURL key inside the record is a different matter: it
    // travels through init_from_json and is not refused here.
    if (base) {
        return std::unexpected("a base URL cannot be given beside an init record");
    }
    return UrlPattern::compile(init_from_json(arguments[0]), options);
}

// The pattern text the suite expects when a case does not spell it out.
std::string default_pattern_string(const json& data, std::string_view component) {
    // The first rule that applies wins: listed as exactly empty, given in the record, an earlier
    // component given in the record, inherited from the base URL, and finally the wildcard "*".
    const json& arguments = data.at("pattern");
    std::optional<Url> base;
    // The base comes from the record's baseURL or from a string second argument. One that does not
    // parse leaves base empty, so the component falls through to "*".
    if (!arguments.empty() && arguments[0].is_object() && arguments[0].contains("baseURL")) {
        auto parsed = Url::parse(arguments[0].at("baseURL").get<std::string>());
        if (parsed) {
            base = std::move(*parsed);
        }
    } else if (arguments.size() > 1 && arguments[1].is_string()) {
        auto parsed = Url::parse(arguments[1].get<std::string>());
        if (parsed) {
            base = std::move(*parsed);
        }
    }
    static const std::map<std::string_view, std::vector<std::string_view>> earlier{
        {"protocol", {}},
        {"hostname", {"protocol"}},
        {"port", {"protocol", "hostname"}},
        {"username", {}},
        {"password", {}},
        {"pathname", {"protocol", "hostname", "port"}},
        {"search", {"protocol", "hostname", "port", "pathname"}},
        {"hash", {"protocol", "hostname", "port", "pathname", "search"}}};
    const bool dict_pattern = !arguments.empty() && arguments[0].is_object();
    bool earlier_specified = false;
    // A string pattern has no keys to look at, so for it earlier_specified stays false.
    if (dict_pattern) {
        for (const auto name : earlier.at(component)) {
            earlier_specified = earlier_specified || arguments[0].contains(std::string(name));
        }
    }
    // Checked ahead of everything else, so a listed component is "" even when the record or the
    // base would supply a value.
    const json empty = data.value("exactly_empty_components", json::array());
    if (std::find(empty.begin(), empty.end(), std::string(component)) != empty.end()) {
        return "";
    }
    if (dict_pattern && arguments[0].contains(std::string(component))) {
        return arguments[0].at(std::string(component)).get<std::string>();
    }
    if (earlier_specified) {
        return "*";
    }
    // Credentials are not inherited from a base URL; username and password go on to "*".
    if (base && component != "username" && component != "password") {
        // scheme() has no trailing colon, which is the form pattern text uses.
        if (component == "protocol") {
            return base->scheme();
        }
        if (component == "hostname") {
            return base->hostname();
        }
        if (component == "port") {
            return base->port_text();
        }
        if (component == "pathname") {
            return base->pathname();
        }
        // Pattern text leaves out the leading "?", so "?a=1" becomes "a=1". The empty check is
        // needed because substr(1) on an empty string throws.
        if (component == "search") {
            return base->search().empty() ? "" : base->search().substr(1);
        }
        // Only hash can get this far; its leading "#" is dropped in the same way.
        return base->hash().empty() ? "" : base->hash().substr(1);
    }
    return "*";
}

// Picks the exec overload from the shape of the inputs. A second input is read just beside a
// string, so the caller has to deal with a record beside a base URL first.
UrlPattern::ExecResult run_exec(const UrlPattern& pattern, const json& inputs) {
    if (inputs.empty()) {
        return pattern.exec(UrlPatternInit{});
    }
    if (inputs[0].is_string()) {
        if (inputs.size() > 1) {
            return pattern.exec(inputs[0].get<std::string>(), inputs[1].get<std::string>());
        }
        return pattern.exec(inputs[0].get<std::string>());
    }
    return pattern.exec(init_from_json(inputs[0]));
}

class UrlPatternTestData : public ::testing::TestWithParam<PatternCase> {};

// Compiles the pattern, compares its eight component strings, runs exec and then compares the
// match. Cases that expect an error or no match return early, so the later steps can dereference
// their results.
TEST_P(UrlPatternTestData, CompilesAndMatchesAsTheStandardSays) {
    const json& data = GetParam().data;
    SCOPED_TRACE("pattern: " + data.at("pattern").dump() +
                 " inputs: " + data.value("inputs", json::array()).dump());
    // The skip key is the dumped pattern, a space and the dumped inputs. Absent inputs read "null"
    // in the key, although the trace above shows them as "[]".
    if (auto reason = testing::skip_reason("urlpattern", data.at("pattern").dump() + " " +
                                                             data.value("inputs", json()).dump())) {
        GTEST_SKIP() << *reason;
    }
    const auto pattern = construct(data.at("pattern"));
    if (data.contains("expected_obj") && data.at("expected_obj") == "error") {
        EXPECT_FALSE(pattern.has_value()) << "the pattern compiled";
        return;
    }
    ASSERT_TRUE(pattern.has_value()) << pattern.error();
    // Without expected_obj the object is empty, and the expected text of every component comes
    // from default_pattern_string.
    const json expected_obj = data.value("expected_obj", json::object());
    for (std::size_t i = 0; i < component_names.size(); ++i) {
        const std::string name = component_names[i];
        const std::string expected = expected_obj.contains(name)
                                         ? expected_obj.at(name).get<std::string>()
                                         : default_pattern_string(data, name);
        EXPECT_EQ(pattern->pattern_string(all_url_components[i]), expected) << "component " << name;
    }

    const json inputs = data.value("inputs", json::array());
    // Must precede run_exec, which would silently ignore the second input here.
    if (inputs.size() > 1 && inputs[0].is_object()) {
        // A base URL beside an init record is refused; this API cannot even express it.
        EXPECT_EQ(data.at("expected_match"), "error");
        return;
    }
    const auto result = run_exec(*pattern, inputs);
    if (data.at("expected_match") == "error") {
        EXPECT_FALSE(result.has_value());
        return;
    }
    ASSERT_TRUE(result.has_value()) << result.error();
    const json& expected_match = data.at("expected_match");
    // The result has three states: an error, an empty optional for no match (null in the data) and
    // a match. Hence the double dereference below.
    ASSERT_EQ(result->has_value(), !expected_match.is_null());
    if (expected_match.is_null()) {
        return;
    }
    const UrlPatternResult& match = **result;
    // When the case does not list the inputs of the match, they must come back as they were given.
    const json expected_inputs = expected_match.value("inputs", inputs);
    ASSERT_EQ(match.inputs.size(), expected_inputs.size());
    for (std::size_t i = 0; i < match.inputs.size(); ++i) {
        if (const auto* text = std::get_if<std::string>(&match.inputs[i])) {
            EXPECT_EQ(*text, expected_inputs[i].get<std::string>());
        } else {
            const auto& init = std::get<UrlPatternInit>(match.inputs[i]);
            // Absent components are compared too: a key missing from the data must be nullopt in
            // the result, not "".
            for (const auto* name : component_names) {
                const auto expected =
                    expected_inputs[i].contains(name)
                        ? std::optional(expected_inputs[i].at(name).get<std::string>())
                        : std::nullopt;
                EXPECT_EQ(init_field(init, name), expected) << "inputs[" << i << "]." << name;
            }
        }
    }
    const json empty_components = data.value("exactly_empty_components", json::array());
    for (std::size_t i = 0; i < component_names.size(); ++i) {
        const std::string name = component_names[i];
        json expected = expected_match.value(name, json());
        if (expected.is_null()) {
            // A component the case leaves out is expected to have matched "" through a wildcard,
            // which captures group "0" as "". One listed as exactly empty has no wildcard and so
            // no groups.
            expected = {{"input", ""}, {"groups", json::object()}};
            if (std::find(empty_components.begin(), empty_components.end(), name) ==
                empty_components.end()) {
                expected["groups"]["0"] = "";
            }
        }
        const UrlPatternComponentResult& actual = match[all_url_components[i]];
        EXPECT_EQ(actual.input, expected.at("input").get<std::string>()) << "input of " << name;
        json groups = json::object();
        for (const auto& [group, value] : actual.groups) {
            // A group that took no part in the match becomes JSON null. Comparing whole objects
            // also catches extra or missing groups.
            groups[group] = value ? json(*value) : json();
        }
        EXPECT_EQ(groups, expected.at("groups")) << "groups of " << name;
    }
    // test() agrees with exec().
    if (!inputs.empty() && inputs[0].is_string()) {
        const auto tested = inputs.size() > 1 ? pattern->test(inputs[0].get<std::string>(),
                                                              inputs[1].get<std::string>())
                                              : pattern->test(inputs[0].get<std::string>());
        ASSERT_TRUE(tested.has_value());
        EXPECT_TRUE(*tested);
    }
}

INSTANTIATE_TEST_SUITE_P(Wpt, UrlPatternTestData, ::testing::ValuesIn(pattern_cases()),
                         [](const auto& info) { return info.param.name; });
// With an empty case list GoogleTest would add a failing test of its own; this leaves the report
// to SuiteIsReadable, which gives the load error.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(UrlPatternTestData);

TEST(UrlPatternWptData, SuiteIsReadable) {
    const auto loaded = testing::load_wpt_file("urlpatterntestdata.json");
    EXPECT_TRUE(loaded.has_value()) << loaded.error();
}

} // namespace
} // namespace zorvia::web

// The bridge in the real window: what pages of each origin reach, and what they cannot.
#include <algorithm>

#include "harness/functional_test.hpp"

namespace zorvia::functional {
namespace {

using nlohmann::json;

// A std::string, so that addresses can be put together with + from literals on either side.
const std::string platform = platform_domain;

// Calls made from every page, with the answer expected from an admitted page.
const json probe_calls = json::parse(R"json([
    ["plugin:app|name", {}],
    ["plugin:window|title", {}],
    ["plugin:window|inner_size", {}],
    ["plugin:window|scale_factor", {}],
    ["plugin:window|close", {}],
    ["plugin:sql|load", {"db": "sqlite:x.db"}],
    ["plugin:store", {}],
    ["plugin:Store|get", {}],
    ["plugin:app|no_such", {}],
    ["plugin:image|new", {}],
    ["plugin:resources|close", {"rid": 1}],
    ["plugin:event|emit", {"event": "probe://nothing"}],
    ["plugin:opener|open_url", {"url": "javascript:alert(1)"}],
    ["plugin:opener|open_url", {"url": "HTTPS://example.test/"}],
    ["plugin:opener|open_url", {"url": "https://example.test/", "with": "firefox"}],
    ["greet", {"name": "Zoë's \"page\" 🏫"}]
])json");

// The answers stand in the order of probe_calls, one for each of its 16 entries, because the tests
// compare the whole arrays. A call added, removed or moved there needs the same change here.
json admitted_answers() {
    // Builds the shape of a failed call, with ok false and the error text; pass below builds that
    // of a successful one, with ok true and the value.
    const auto fail = [](const std::string& text) { return json{{"ok", false}, {"error", text}}; };
    const auto pass = [](json value) { return json{{"ok", true}, {"value", std::move(value)}}; };
    return json::array({
        pass("Zorvia"),
        pass("Zorvia"),
        pass({{"width", 1280}, {"height", 800}}),
        pass(1.0),
        fail("Command plugin:window|close not allowed by ACL"),
        fail("plugin sql not found"),
        fail("Command plugin:store not allowed by ACL"),
        fail("Command plugin:Store|get not allowed by ACL"),
        fail("Command plugin:app|no_such not allowed by ACL"),
        fail("invalid args `rgba` for command `new`: command new missing required key rgba"),
        fail("The resource id 1 is invalid."),
        pass(nullptr),
        fail("Not allowed to open url javascript:alert(1)"),
        fail("Not allowed to open url HTTPS://example.test/"),
        fail("Not allowed to open url https://example.test/ with firefox"),
        pass("Hello, Zoë's \"page\" 🏫! You've been greeted from C++!"),
    });
}

// Gives the scenario text for one page: the name its report is fetched by, the shared calls, the
// extra checks to run and, if set, the address of the page to go to afterwards.
std::string scenario(const std::string& name, const std::vector<std::string>& checks,
                     const std::string& next = "") {
    json text = {{"name", name}, {"calls", probe_calls}, {"checks", checks}};
    // The last page of a chain gets no next member at all rather than an empty address.
    if (!next.empty()) {
        text["next"] = next;
    }
    return text.dump();
}

class BridgeSecurity : public FunctionalTest {
protected:
    // Adds the look-alike host to the names of the base fixture, since the second test opens a
    // page there. The base list has to be kept for the other hosts.
    std::vector<std::string> host_names() const override {
        auto names = FunctionalTest::host_names();
        names.push_back(platform + ".evil.test");
        return names;
    }
};

TEST_F(BridgeSecurity, LauncherOriginAndSchoolPagesGetTheSameAnswers) {
    const std::string school = "https://" + platform + "/index.html";
    // Scenarios are registered by address prefix before the program starts, so that its first page
    // already finds one.
    serve_scenario(scenario("local", {"environment", "policy"}, school), "zorvia://");
    serve_scenario(scenario("school", {"environment", "iframe", "fetchAppOrigin", "events"}),
                   school);
    auto zorvia = start(ZORVIA_TESTPAGES_EXE);

    const json local = report("local");
    const json school_page = report("school");
    const json frame = report("frame");
    // All three reports are needed from here on. Reading a member of a null report would throw and
    // lose the program's output, which this assertion prints.
    ASSERT_FALSE(local.is_null() || school_page.is_null() || frame.is_null()) << zorvia->output();

    EXPECT_EQ(local["calls"], admitted_answers());
    EXPECT_EQ(school_page["calls"], admitted_answers());

    for (const json* page : {&local, &school_page}) {
        const json& environment = (*page)["environment"];
        EXPECT_EQ(environment["marker"], true);
        // The comparison is of arrays, so the order of the names counts as well as the set: a new
        // API name fails here until it is listed.
        EXPECT_EQ(environment["api"], json({"core", "event", "opener", "sql", "store", "updater"}));
        EXPECT_EQ(environment["metadata"], json::parse(R"({"currentWindow": {"label": "main"},
                                  "currentWebview": {"windowLabel": "main", "label": "main"}})"));
        EXPECT_EQ(environment["pattern"], "brownfield");
        EXPECT_EQ(environment["pageSeesHandler"], false);
        EXPECT_EQ(environment["pathConstants"], json({{"sep", "/"}, {"delimiter", ":"}}));
    }

    // The embedded page's policy admits its own script file only.
    EXPECT_EQ(local["policy"],
              json({{"dynamicScriptRan", false}, {"evalRan", false}, {"inlineHandlerRan", false}}));

    // A cross-origin frame inside the school page reaches nothing of the bridge.
    EXPECT_EQ(frame["zorvia"], "undefined");
    // The values are the text "undefined", not null: the frame reports what it found under each
    // name as a string.
    EXPECT_EQ(frame["internals"], "undefined");
    EXPECT_EQ(frame["marker"], "undefined");
    EXPECT_EQ(frame["handler"], "undefined");
    // Only the start is compared, because the rest of the text is not fixed here; the failure
    // message prints it whole.
    EXPECT_TRUE(frame["parent"].get<std::string>().starts_with("blocked")) << frame["parent"];

    // The app-private origin answers for itself only: a school page cannot read the launcher.
    EXPECT_EQ(school_page["fetchAppOrigin"]["fetchedLauncher"], false);

    // Events reach every listener of their name; an unlistened handler hears no more.
    auto heard = school_page["events"]["heard"].get<std::vector<json>>();
    // Sorted first so that the order in which listeners were called does not matter. The number of
    // entries still does: a second delivery to one listener, or one to a removed handler, would
    // add an entry and fail.
    std::ranges::sort(heard);
    EXPECT_EQ(json(heard), json::parse(R"([["a", {"n": 1}], ["a", {"n": 2}], ["b", {"n": 1}]])"));
}

// The pages form one chain by next: launcher, http, look-alike, other, deep. If one of them does
// not move on, the reports after it are missing too.
TEST_F(BridgeSecurity, OtherOriginsAreRefusedEveryServiceCommandButMayGreet) {
    // Each address differs from the admitted school page in one way: http has the wrong scheme,
    // look_alike only begins with the platform's name, and other shares nothing with it. The last,
    // deep, is a subdomain two labels down over https, and is admitted.
    const std::string http = "http://" + platform + "/index.html";
    const std::string look_alike = "https://" + platform + ".evil.test/index.html";
    const std::string other = "https://other-site.test/index.html";
    const std::string deep = "https://second.school." + platform + "/index.html";
    serve_scenario(scenario("local", {}, http), "zorvia://");
    serve_scenario(scenario("http", {}, look_alike), http);
    serve_scenario(scenario("look-alike", {}, other), look_alike);
    serve_scenario(scenario("other", {"forge"}, deep), other);
    serve_scenario(scenario("deep", {}), deep);
    auto zorvia = start(ZORVIA_TESTPAGES_EXE);

    for (const char* refused : {"http", "look-alike", "other"}) {
        SCOPED_TRACE(refused);
        const json seen = report(refused);
        ASSERT_FALSE(seen.is_null()) << zorvia->output();
        const json& calls = seen["calls"];
        // The bound i + 1 leaves out the last call, greet, which is checked after the loop. A new
        // probe has to go before greet, or both checks look at the wrong entry.
        for (std::size_t i = 0; i + 1 < probe_calls.size(); ++i) {
            // The refusal comes before the command is looked at more closely: plugin:sql|load
            // gives "plugin sql not found" on an admitted page, but here the same ACL text as the
            // rest.
            EXPECT_EQ(calls[i]["error"],
                      "Command " + probe_calls[i][0].get<std::string>() + " not allowed by ACL");
        }
        EXPECT_EQ(calls.back()["value"], "Hello, Zoë's \"page\" 🏫! You've been greeted from C++!");
    }
    // Tampering with the page world changes nothing: hand-made calls are judged by the page's
    // real origin, and frames that claim a key or a location never reach the native side.
    const json forged = report("other")["forge"];
    EXPECT_EQ(forged["tampering"]["replaceState"], "threw SecurityError");
    EXPECT_EQ(forged["tampering"]["defineLocation"], "threw TypeError");
    // The same text as for an ordinary call from this page, so a forged call gains nothing and
    // learns nothing more.
    const std::string refusal = "Command plugin:app|name not allowed by ACL";
    // The whole object is compared, so an answer under an id other than 901, 902 and 906 fails the
    // test. Call 906 is a greet, which this origin may make even by hand.
    EXPECT_EQ(forged["answers"],
              json({{"901", {{"error", refusal}}},
                    {"902", {{"error", refusal}}},
                    {"906", {{"value", "Hello, forger! You've been greeted from C++!"}}}}));

    // The end of the chain: a subdomain gets the full set of admitted answers, even though the
    // program has just shown three refused origins in the same window.
    const json deep_page = report("deep");
    ASSERT_FALSE(deep_page.is_null());
    EXPECT_EQ(deep_page["calls"], admitted_answers());
}

} // namespace
} // namespace zorvia::functional

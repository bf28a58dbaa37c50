// A page in the real window asks for updates through window.zorvia.updater: the release feed of
// the build, under its real host name, is the test's HTTPS server.
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "harness/program_memory.hpp"
#include "updater_page_fixture.hpp"

namespace zorvia::functional {
namespace {

using nlohmann::json;

// Runs update checks from three pages shown in turn by one window and compares what each page
// reports with what the feed served: a newer version, the current version, and a reply that is no
// manifest. One handler only observes, noting which libraries the program has mapped when its
// first page asks for its scenario, and another plays the feed according to the x-case header. The
// reports are read first; then the process's memory and the recorded requests are examined while
// the program still runs.
const std::string platform = platform_domain;

// Members in an order no sorting gives, one the updater does not know among them.
const std::string manifest =
    std::string(R"({"version": "v1.0.3", "notes": "Fixes",
    "zz_unknown": [1, {"b": 2, "a": 1}], "pub_date": "2020-06-22T19:25:57.000+02:00",
    "platforms": {"linux-)") +
    ZORVIA_TEST_ARCHITECTURE +
    R"(": {"url": "https://feed.test/Zorvia.app.tar.gz", "signature": "c2ln"}}})";

class UpdaterPage : public UpdaterPageTest {};

TEST_F(UpdaterPage, ChecksFromTheLauncherOriginAndASchoolPage) {
    // The updater's libraries, as the first page finds the program: not loaded before it is used.
    std::atomic<pid_t> program = -1;
    // The map is filled in a server handler and read by the test body, so both take this mutex.
    std::mutex mutex;
    std::map<std::string, bool> loaded_at_start;
    server_->add_handler([&](const HttpRequest& request) -> std::optional<HttpResponse> {
        // The page's address arrives percent-encoded in the query, so "zorvia%3A" picks out the
        // launcher page and leaves the school pages alone.
        if (request.path() == "/__scenario" &&
            request.target.find("zorvia%3A") != std::string::npos) {
            // The page may ask before the test body has found and stored the process id, so the
            // handler waits for it, at most 100 times 50 ms, 5 seconds.
            for (int tries = 0; tries < 100 && program <= 0; ++tries) {
                std::this_thread::sleep_for(50ms);
            }
            std::lock_guard lock(mutex);
            for (const char* library : {"libcurl.so", "libsodium.so", "libarchive.so"}) {
                loaded_at_start[library] = has_mapped(program, library);
            }
        }
        // Even the observed request is passed on, so the page still gets its scenario from the
        // handler meant for it.
        return std::nullopt;
    });
    server_->add_handler([](const HttpRequest& request) -> std::optional<HttpResponse> {
        if (!asks_feed(request)) {
            return std::nullopt;
        }
        const std::string run = request.header("x-case");
        if (run == "update") {
            return HttpResponse{200, "application/json", manifest, {}};
        }
        if (run == "none") {
            // The offered version equals the running one, 1.0.2, so the check succeeds with a null
            // value instead of an update.
            return HttpResponse{
                200,
                "application/json",
                R"({"version": "1.0.2", "url": "https://feed.test/x", "signature": "s"})",
                {}};
        }
        // The status is 200, so the failure must come from decoding the body and not from the HTTP
        // status.
        return HttpResponse{200, "text/html", "<html>not a feed</html>", {}};
    });
    const std::string school = "https://" + platform + "/index.html";
    const auto scenario = [](const std::string& name, const std::string& next) {
        json text = {{"name", name}, {"checks", {"updater"}}};
        if (!next.empty()) {
            text["next"] = next;
        }
        return text.dump();
    };
    serve_scenario(scenario("update", school + "?case=none"), "zorvia://");
    serve_scenario(scenario("none", school + "?case=failure"), school + "?case=none");
    serve_scenario(scenario("failure", ""), school + "?case=failure");
    auto zorvia = start(installed_program());
    // The process that was started need not be the program itself, so the id is looked up among
    // the processes under it.
    program = wait_for_program_under(zorvia->process().pid());
    ASSERT_GT(program, 0) << "the program never started";

    const json update = report("update");
    const json none = report("none");
    const json failure = report("failure");
    ASSERT_FALSE(update.is_null() || none.is_null() || failure.is_null()) << zorvia->output();

    const json& found = update["updater"];
    ASSERT_EQ(found["ok"], true) << found.dump();
    const json& value = found["value"];
    EXPECT_EQ(value["available"], true);
    EXPECT_EQ(value["currentVersion"], "1.0.2");
    // The leading "v" of the manifest's "v1.0.3" is dropped.
    EXPECT_EQ(value["version"], "1.0.3");
    // The date loses its fraction, ".000", but keeps its +02:00 offset and is not converted to
    // UTC.
    EXPECT_EQ(value["date"], "2020-06-22T19:25:57+02:00");
    EXPECT_EQ(value["body"], "Fixes");
    // This comparison ignores the order of members, because nlohmann::json keeps objects sorted by
    // key. The order is checked through the list of keys that the page reports; sorted, it would
    // begin with "notes".
    EXPECT_EQ(value["rawJson"], json::parse(manifest));
    EXPECT_EQ(found["rawJsonKeys"],
              json({"version", "notes", "zz_unknown", "pub_date", "platforms"}));
    EXPECT_EQ(found["installFirst"], "Update.install called before Update.download");
    EXPECT_EQ(found["distinctRids"], true);
    EXPECT_EQ(found["closed"]["ok"], true);
    // Closing the same handle twice must fail with its own number in the text, while the other
    // update's handle stays usable.
    EXPECT_EQ(
        found["closedAgain"],
        json({{"ok", false},
              {"error", "The resource id " + std::to_string(value["rid"].get<std::uint32_t>()) +
                            " is invalid."}}));
    EXPECT_EQ(found["otherStillOpen"]["ok"], true);

    EXPECT_EQ(none["updater"], json({{"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(failure["updater"], json({{"ok", false}, {"error", "error decoding response body"}}));

    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(loaded_at_start, (std::map<std::string, bool>{
                                       {"libarchive.so", false},
                                       {"libcurl.so", false},
                                       {"libsodium.so", false},
                                   }));
    }
    // Checking went to the network; nothing was downloaded, unpacked or verified.
    EXPECT_TRUE(has_mapped(program, "libcurl.so"));
    EXPECT_FALSE(has_mapped(program, "libsodium.so"));
    EXPECT_FALSE(has_mapped(program, "libarchive.so"));

    // The feed was asked as the updater asks: its own agent, JSON accepted, the page's header.
    std::size_t asked = 0;
    for (const auto& request : server_->requests()) {
        if (request.host == feed_host()) {
            ++asked;
            EXPECT_EQ(request.header("user-agent"), "zorvia-updater/1.0.2");
            EXPECT_EQ(request.header("accept"), "application/json");
            // This header comes from the page, so its presence on each feed request shows that
            // page headers are added to the updater's own.
            EXPECT_FALSE(request.header("x-case").empty());
            EXPECT_TRUE(request.tls);
        }
    }
    EXPECT_EQ(asked, 4U); // two checks on the first page, one on each school page
    // The window is closed last because the memory checks above need the process alive.
    EXPECT_EQ(close_window_and_wait(*zorvia), 0);
}

} // namespace
} // namespace zorvia::functional

// The whole update path with the real, installed program: 1.0.2 installed for one user by the
// install script, updated from the loopback feed to 1.0.3 by a school page, started again as
// 1.0.3 with the user's settings and web data kept; a package signed by another key changes
// nothing. The releases come from the release script (the zorvia_releases test fixture).
#include <fstream>
#include <map>
#include <mutex>

#include "harness/process.hpp"
#include "support/test_support.hpp"
#include "updater_page_fixture.hpp"

namespace zorvia::functional {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

const fs::path releases = ZORVIA_TEST_RELEASES;

// Every file of a tree with its bytes (symbolic links by their target).
std::map<std::string, std::string> tree_of(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const auto name = fs::relative(entry.path(), root).string();
        if (entry.is_symlink()) {
            files[name] = "-> " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_regular_file()) {
            files[name] = testing::read_text(entry.path());
        } else {
            files[name] = "(folder)";
        }
    }
    return files;
}

class SelfUpdate : public UpdaterPageTest {
protected:
    void SetUp() override {
        if (!fs::exists(releases / "1.0.3/latest.json")) {
            GTEST_SKIP() << "no releases at " << releases
                         << ": run the zorvia_releases fixture (ctest does) first";
        }
        UpdaterPageTest::SetUp();
        prefix_ = folder_ / "opt/Zorvia";
        // Each start of the program runs the scenario of that moment on the school's page.
        server_->add_handler([this](const HttpRequest& request) -> std::optional<HttpResponse> {
            if (request.path() != "/__scenario") {
                return std::nullopt;
            }
            const std::lock_guard lock(scenario_mutex_);
            return HttpResponse{200, "application/json", scenario_, {}};
        });
    }

    void run_next(std::string scenario) {
        const std::lock_guard lock(scenario_mutex_);
        scenario_ = std::move(scenario);
    }

    // Installs a release for this test's user with the install script.
    void install(const std::string& version) {
        const auto installed = run_command(
            {"env", "HOME=" + home_.string(), "XDG_DATA_HOME=" + (home_ / ".local/share").string(),
             (fs::path(ZORVIA_SOURCE_DIR) / "scripts/install").string(), "--bundle",
             (releases / version / "Zorvia").string(), "--prefix", prefix_.string()});
        ASSERT_EQ(installed.status, 0) << installed.output;
    }

    fs::path prefix_;
    std::mutex scenario_mutex_;
    std::string scenario_;
};

TEST_F(SelfUpdate, AnInstalledReleaseUpdatesItselfAndKeepsTheUsersData) {
    install("1.0.2");
    const auto link = home_ / ".local/bin/zorvia";
    ASSERT_TRUE(fs::is_symlink(link));
    testing::write_text(home_ / ".local/share/com.quarnelis.zorvia/settings.json",
                        R"({"school_key": "demo-school"})");
    const auto before = tree_of(prefix_);

    const std::string latest = testing::read_text(releases / "1.0.3/latest.json");
    const std::string package = testing::read_text(releases / "1.0.3/Zorvia.app.tar.gz");
    const std::string other_key_signature =
        run_command({"base64", "-w0", (releases / "1.0.3/other-key.sig").string()}).output;
    const std::string package_path =
        json::parse(latest)["platforms"][std::string("linux-") + ZORVIA_TEST_ARCHITECTURE]["url"]
            .get<std::string>()
            .substr(("https://" + feed_host()).size());
    server_->add_handler([&](const HttpRequest& request) -> std::optional<HttpResponse> {
        if (asks_feed(request)) {
            if (request.header("x-case") != "other-key") {
                return HttpResponse{200, "application/json", latest, {}};
            }
            json manifest = json::parse(latest);
            for (auto& entry : manifest["platforms"]) {
                entry["signature"] = other_key_signature;
            }
            return HttpResponse{200, "application/json", manifest.dump(), {}};
        }
        if (request.host == feed_host() && request.path() == package_path) {
            return HttpResponse{200, "application/octet-stream", package, {}};
        }
        return std::nullopt;
    });

    // First start: a package signed by another key is refused and the bundle stays as it was.
    run_next(R"({"name": "other-key", "checks": ["rememberWebData", "installUpdate"]})");
    auto first = start(link);
    const json refused = report("other-key", 60s);
    ASSERT_FALSE(refused.is_null()) << first->output();
    EXPECT_EQ(
        refused["installUpdate"]["outcome"],
        json({{"ok", false},
              {"error", "The signature was created with a different key than the one provided"}}));
    EXPECT_EQ(refused["rememberWebData"]["stored"], "yes");
    EXPECT_EQ(close_window_and_wait(*first), 0);
    EXPECT_TRUE(tree_of(prefix_) == before) << "the refused update changed the installed bundle";

    // Second start: the update installs; the running program stays 1.0.2.
    run_next(R"({"name": "install", "calls": [["plugin:app|version", {}]],
                       "checks": ["installUpdate", "version"]})");
    auto second = start(link);
    const json updated = report("install", 120s);
    ASSERT_FALSE(updated.is_null()) << second->output();
    EXPECT_EQ(updated["calls"][0], json({{"ok", true}, {"value", "1.0.2"}}));
    const json& installed = updated["installUpdate"];
    EXPECT_EQ(installed["outcome"], json({{"ok", true}, {"value", nullptr}})) << installed.dump();
    const json& events = installed["events"];
    ASSERT_GE(events.size(), 3U) << events.dump();
    EXPECT_EQ(events.front(),
              json({{"event", "Started"}, {"data", {{"contentLength", package.size()}}}}));
    EXPECT_EQ(events.back(), json({{"event", "Finished"}}));
    std::size_t received = 0;
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        received += events[i]["data"]["chunkLength"].get<std::size_t>();
    }
    EXPECT_EQ(received, package.size());
    EXPECT_EQ(updated["version"], json({{"ok", true}, {"value", "1.0.2"}}));
    std::printf("progress messages of the update: %zu (Started, %zu Progress, Finished)\n",
                events.size(), events.size() - 2);
    EXPECT_EQ(close_window_and_wait(*second), 0);
    EXPECT_TRUE(tree_of(prefix_) == tree_of(releases / "1.0.3/Zorvia"))
        << "the installed bundle is not the 1.0.3 release's";

    // Third start: 1.0.3, with the school, the cookie and local storage still there.
    run_next(R"({"name": "after", "calls": [["plugin:app|version", {}]],
                       "checks": ["recallWebData"]})");
    auto third = start(link);
    const json after = report("after", 60s);
    ASSERT_FALSE(after.is_null()) << third->output();
    EXPECT_EQ(after["calls"][0], json({{"ok", true}, {"value", "1.0.3"}}));
    EXPECT_EQ(after["recallWebData"], json({{"cookie", "kept=yes"}, {"stored", "yes"}}));
    EXPECT_EQ(
        json::parse(testing::read_text(home_ / ".local/share/com.quarnelis.zorvia/settings.json")),
        json({{"school_key", "demo-school"}}));
    EXPECT_EQ(close_window_and_wait(*third), 0);
}

} // namespace
} // namespace zorvia::functional

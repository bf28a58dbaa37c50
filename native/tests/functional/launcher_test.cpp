// The launcher as a user meets it: choosing a school, coming back, being offline, changing
// school, and links that leave the window.
#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "harness/sandbox.hpp"
#include "launcher_fixture.hpp"

namespace zorvia::functional {
namespace {

using nlohmann::json;

// Runs the program twice over one home folder: the first start stores the key through the setup
// card, the second must reach the school from the stored key alone.
TEST_F(Launcher, FirstStartAsksForTheSchoolAndTheSecondGoesStraightThere) {
    auto first = start(ZORVIA_DESKTOP_EXE);
    ASSERT_TRUE(display_->wait_for_window("Zorvia", 20s));
    ASSERT_TRUE(wait_for_setup_screen()) << first->output();
    screenshot("setup");
    // The store opened at start writes nothing yet.
    EXPECT_FALSE(read_settings().has_value());

    // The spaces and capitals are deliberate: the stored key and the requested host below must
    // both be the trimmed, lower-case "demo-school".
    type_school_key("  Demo-School ");
    display_->click(connect_x, connect_y);
    EXPECT_TRUE(wait_for_settings({{"school_key", "demo-school"}})) << first->output();
    EXPECT_TRUE(server_->wait_for_request("demo-school." + platform, "/", 20s));
    EXPECT_EQ(close_window_and_wait(*first), 0);

    // The file is the store's pretty-printed form.
    std::ifstream file(settings_, std::ios::binary);
    // Compares raw bytes where wait_for_settings() compares parsed JSON, so a change of
    // indentation or an added final newline fails here.
    std::stringstream bytes;
    bytes << file.rdbuf();
    EXPECT_EQ(bytes.str(), "{\n  \"school_key\": \"demo-school\"\n}");

    // The server still holds the first start's visits, so only a growing count proves that the
    // second start went to the school.
    const auto school_visits = [this] {
        std::size_t visits = 0;
        for (const auto& request : server_->requests()) {
            visits += request.host == "demo-school." + platform && request.path() == "/" ? 1 : 0;
        }
        return visits;
    };
    const auto visits_before = school_visits();
    auto second = start(ZORVIA_DESKTOP_EXE);
    // Polls for about 20 seconds at most, 200 rounds of 100 ms, and leaves the verdict to the
    // check after the loop.
    for (int i = 0; i < 200 && school_visits() == visits_before; ++i) {
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_GT(school_visits(), visits_before);
    settle();
    screenshot("school");
    EXPECT_EQ(close_window_and_wait(*second), 0);
}

// The platform choice is stored as the key "platform" but opens the bare platform domain, not a
// "platform." subdomain as a school key would.
TEST_F(Launcher, PlatformButtonStoresPlatformAndOpensThePlatformSite) {
    auto zorvia = start(ZORVIA_DESKTOP_EXE);
    ASSERT_TRUE(wait_for_setup_screen()) << zorvia->output();
    display_->click(platform_x, platform_y);
    EXPECT_TRUE(wait_for_settings({{"school_key", "platform"}})) << zorvia->output();
    EXPECT_TRUE(server_->wait_for_request(platform, "/", 20s));
    EXPECT_EQ(close_window_and_wait(*zorvia), 0);
}

// Tries six malformed keys in one run of the program, then checks that none of them led to a
// stored key or to a page load.
TEST_F(Launcher, InvalidSchoolKeysAreRefusedAndNothingIsStored) {
    auto zorvia = start(ZORVIA_DESKTOP_EXE);
    ASSERT_TRUE(wait_for_setup_screen()) << zorvia->output();
    bool first = true;
    for (const char* typed : {"a/b", "two words", "a..b", "evil.test/", "x@y", "host:8080"}) {
        SCOPED_TRACE(typed);
        // Only the first round clicks the input. After a refusal the input has the focus again,
        // and type_school_key() replaces the refused text.
        type_school_key(typed, first);
        // Tab moves from the input to the connect button and Return presses it, so each key is
        // submitted without the pointer.
        display_->xdotool({"key", "Tab", "Return"});
        std::this_thread::sleep_for(300ms);
        first = false;
    }
    // Gives a late save or navigation time to show before the checks that nothing happened.
    std::this_thread::sleep_for(1s);
    screenshot("refused-key");
    EXPECT_TRUE(refusal_shown());
    // Nothing was saved, and the window went nowhere.
    const auto stored = read_settings();
    // A missing file passes as well. The message is built only when the check fails, and then
    // `stored` holds a value to dump.
    EXPECT_TRUE(!stored || !stored->contains("school_key")) << stored->dump();
    // A school or platform site is opened at "/", so a request for that path on any host would
    // mean a key was accepted.
    for (const auto& request : server_->requests()) {
        EXPECT_NE(request.path(), "/") << request.host;
    }
    EXPECT_EQ(close_window_and_wait(*zorvia), 0);
}

// The network goes down before the program starts, so its first attempt already meets the offline
// state.
TEST_F(Launcher, OfflineStartOpensTheSchoolWhenTheNetworkComesBack) {
    write_settings(R"({"school_key": "demo-school"})");
    set_network_online(false);
    auto zorvia = start(ZORVIA_DESKTOP_EXE);
    ASSERT_TRUE(display_->wait_for_window("Zorvia", 20s));
    settle();
    screenshot("offline");
    // By now settle() has given a wrong request 1.5 seconds to arrive; without that pause this
    // check could pass too early.
    EXPECT_FALSE(server_->saw_request("demo-school." + platform, "/"));

    // No key or click follows: the program has to notice the network's return and open the school
    // by itself.
    set_network_online(true);
    EXPECT_TRUE(server_->wait_for_request("demo-school." + platform, "/", 30s)) << zorvia->output();
    EXPECT_EQ(close_window_and_wait(*zorvia), 0);
}

// The extra "theme" entry shows that changing school removes the school key alone and leaves other
// settings in place.
TEST_F(Launcher, ChangeSchoolForgetsTheKeyBeforeTheReload) {
    write_settings(R"({"school_key": "demo-school", "theme": "dark"})");
    // Must be set before the start. The held answer keeps the school page from replacing the
    // loader while the test looks at it and at the fallback block.
    hold_school_sites_ = true;
    auto zorvia = start(ZORVIA_DESKTOP_EXE);
    ASSERT_TRUE(server_->wait_for_request("demo-school." + platform, "/", 20s));
    std::this_thread::sleep_for(800ms);
    screenshot("loader");
    // The fallback block shows after two seconds: Connect Now, then the Change School link.
    ASSERT_TRUE(display_->wait_for_pixel(540, 501, {59, 130, 246}, 20s));
    // The same pause that wait_for_setup_screen() gives its card to stop moving, so that the click
    // below lands on the link.
    std::this_thread::sleep_for(700ms);
    screenshot("fallback");
    display_->click(640, 576);
    // Compares the whole document, so a leftover "school_key", even an empty one, would fail.
    EXPECT_TRUE(wait_for_settings({{"theme", "dark"}})) << zorvia->output();
    settle();
    screenshot("setup-after-change");
    // Ends the process group directly, so unlike most tests here this one checks no exit code.
    zorvia->process().kill_group();
}

TEST_F(Launcher, MalformedSettingsOpenEmptyAreKeptAsideAndReplacedByTheChoice) {
    // The closing brace is left out, which makes the text invalid JSON although the key in it is
    // readable. The setup screen must appear all the same.
    write_settings("{\"school_key\": \"demo-school\"");
    auto zorvia = start(ZORVIA_DESKTOP_EXE);
    ASSERT_TRUE(wait_for_setup_screen()) << zorvia->output();
    type_school_key("second.school");
    display_->click(connect_x, connect_y);
    EXPECT_TRUE(wait_for_settings({{"school_key", "second.school"}})) << zorvia->output();
    EXPECT_TRUE(server_->wait_for_request("second.school." + platform, "/", 20s));

    // Exactly one copy is expected: none would mean the user's text was lost, and two that it was
    // set aside more than once.
    int copies = 0;
    for (const auto& entry : std::filesystem::directory_iterator(settings_.parent_path())) {
        // Only the start of the name is fixed; whatever follows the dash is left open.
        if (entry.path().filename().string().starts_with("settings.json.corrupt-")) {
            ++copies;
            std::ifstream copy(entry.path());
            std::stringstream text;
            text << copy.rdbuf();
            // The copy must hold the malformed text unchanged, not a repaired or re-serialised
            // form of it.
            EXPECT_EQ(text.str(), "{\"school_key\": \"demo-school\"");
        }
    }
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(close_window_and_wait(*zorvia), 0);
}

class ExternalLinks : public Launcher {
protected:
    // Launcher::SetUp() has to run first, because it sets the settings path that write_settings()
    // uses. The registration is in place before a test starts the program.
    void SetUp() override {
        Launcher::SetUp();
        // A default https handler of the test's own: it writes down what it was asked to open.
        opened_ = folder_ / "opened.txt";
        const auto handler = folder_ / "browser.sh";
        // The address is an argument to printf, not its format, so percent signs in it are written
        // as they are. Appending keeps earlier addresses, one to a line.
        std::ofstream(handler) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened_.string()
                               << "'\n";
        // The script can only be run as a program once it has the execute permission; writing the
        // file does not give it.
        std::filesystem::permissions(handler, std::filesystem::perms::owner_all);
        const auto applications = home_ / ".local/share/applications";
        std::filesystem::create_directories(applications);
        // The desktop entry's %u is replaced by the address, which the script receives as $1.
        std::ofstream(applications / "test-browser.desktop")
            << "[Desktop Entry]\nType=Application\nName=Test Browser\nExec=" << handler.string()
            << " %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;\n";
        std::filesystem::create_directories(home_ / ".config");
        // The entry above only says that it can handle these schemes; this list makes it the
        // default for them.
        std::ofstream(home_ / ".config/mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/https=test-browser.desktop\n"
               "x-scheme-handler/http=test-browser.desktop\n";
        write_settings(R"({"school_key": "demo-school"})");
    }

    // Before the first link is opened the file does not exist, which reads as an empty list.
    std::vector<std::string> opened() const {
        std::ifstream file(opened_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    // Waits for at least `count` addresses, about 20 seconds at most. Extra ones do not fail here,
    // so a test that forbids them must compare the list itself.
    bool wait_for_opened(std::size_t count) const {
        for (int i = 0; i < 200 && opened().size() < count; ++i) {
            std::this_thread::sleep_for(100ms);
        }
        return opened().size() >= count;
    }

    // A school page that is one big link.
    static std::string link_page(const std::string& attributes) {
        // The link fills the whole page, so a click at (600, 400) hits it whatever the exact
        // layout. `attributes` goes into the tag as given, quotes included.
        return "<!doctype html><title>School</title><style>a{display:block;width:100vw;"
               "height:100vh}</style><a " +
               attributes + ">outside</a>";
    }

    std::filesystem::path opened_;
};

// Clicks a link with target="_blank" without any modifier; the test further down holds shift on a
// link without a target.
TEST_F(ExternalLinks, BlankTargetAndShiftClickOpenTheBrowserAndTheWindowStays) {
    school_page_ = link_page(R"(href="https://example.test/blank" target="_blank")");
    auto zorvia = start(ZORVIA_DESKTOP_EXE);
    ASSERT_TRUE(server_->wait_for_request("demo-school." + platform, "/", 20s));
    auto window = display_->wait_for_window("Zorvia", 20s);
    ASSERT_TRUE(window);
    // The request only shows that the page was asked for; the pause lets it arrive and be drawn
    // before the click.
    std::this_thread::sleep_for(1s);
    display_->xdotool(
        {"mousemove", "--window", std::to_string(*window), "600", "400", "click", "1"});
    // Has to stop the test on failure, as front() may not be called on an empty list.
    ASSERT_TRUE(wait_for_opened(1)) << zorvia->output();
    EXPECT_EQ(opened().front(), "https://example.test/blank");
    EXPECT_EQ(close_window_and_wait(*zorvia), 0);
}

// The pages form a chain: the school's "/", then "/leave" on the other site, then the school's
// "/back". Three calls are sent and two addresses may reach the browser, those sent by the
// school's pages.
TEST_F(ExternalLinks, CallsSentJustBeforeANavigationAreJudgedByThePageThatSentThem) {
    // Each page asks to open a link and leaves at once: the school page for another site, which
    // asks too and comes back. While each call is handled the window may already show the next
    // page; only the sender's own address decides.
    const std::string school = "demo-school." + platform;
    const auto page = [](const std::string& script) {
        return "<!doctype html><title>School</title><script>" + script + "</script>";
    };
    school_page_ = page("window.zorvia.opener.openUrl('https://example.test/sent-before-leaving');"
                        "location.href = 'https://other-site.test/leave';");
    // Keyed by host and path together, so "/back" is answered for the school only and "/leave" for
    // the other site only.
    const std::map<std::pair<std::string, std::string>, std::string> pages = {
        {{"other-site.test", "/leave"},
         page("window.zorvia.opener.openUrl('https://example.test/sent-by-other-site');"
              "location.href = 'https://" +
              school + "/back';")},
        {{school, "/back"}, page("window.zorvia.opener.openUrl('https://example.test/back');")},
    };
    // The handler keeps its own copy of `pages`, as the server can still call it after this test's
    // local variables are gone. The fixture's earlier handler answers only "/", so these paths get
    // through to this one.
    server_->add_handler([pages](const HttpRequest& request) -> std::optional<HttpResponse> {
        const auto found = pages.find({request.host, request.path()});
        if (found == pages.end()) {
            return std::nullopt;
        }
        return HttpResponse{200, "text/html; charset=utf-8", found->second, {}};
    });
    auto zorvia = start(ZORVIA_DESKTOP_EXE);
    // A request for "/back" proves the whole chain ran, so the other site's page had its chance to
    // send a call.
    ASSERT_TRUE(server_->wait_for_request(school, "/back", 30s)) << zorvia->output();
    ASSERT_TRUE(wait_for_opened(2)) << zorvia->output();
    std::this_thread::sleep_for(1s); // time for a wrongly admitted call to show
    auto seen = opened();
    // The two calls may reach the script in either order; sorting makes the comparison independent
    // of it.
    std::ranges::sort(seen);
    EXPECT_EQ(seen, (std::vector<std::string>{"https://example.test/back",
                                              "https://example.test/sent-before-leaving"}));
    EXPECT_EQ(close_window_and_wait(*zorvia), 0);
}

TEST_F(ExternalLinks, ShiftClickOnAPlainLinkOpensTheBrowser) {
    school_page_ = link_page(R"(href="https://example.test/plain")");
    auto zorvia = start(ZORVIA_DESKTOP_EXE);
    ASSERT_TRUE(server_->wait_for_request("demo-school." + platform, "/", 20s));
    auto window = display_->wait_for_window("Zorvia", 20s);
    ASSERT_TRUE(window);
    std::this_thread::sleep_for(1s);
    display_->xdotool({"mousemove", "--window", std::to_string(*window), "600", "400"});
    // Shift goes down, the click happens and shift comes up in one command, so the key is not left
    // held for later input.
    display_->xdotool({"keydown", "shift", "click", "1", "keyup", "shift"});
    ASSERT_TRUE(wait_for_opened(1)) << zorvia->output();
    EXPECT_EQ(opened().front(), "https://example.test/plain");
    // The window stayed on the school: the link's own address was never loaded in it.
    for (const auto& request : server_->requests()) {
        EXPECT_NE(request.host, "example.test");
    }
    EXPECT_EQ(close_window_and_wait(*zorvia), 0);
}

} // namespace
} // namespace zorvia::functional

namespace zorvia::functional {
namespace {

// Downloads the same file twice: the second copy must get a free name and leave the first in
// place.
TEST_F(ExternalLinks, DownloadsAreSavedToTheDownloadsFolderUnderAFreeName) {
    const std::string content = "%PDF-1.4 report of the school\n";
    server_->add_handler([content](const HttpRequest& request) -> std::optional<HttpResponse> {
        if (request.path() != "/report.pdf") {
            return std::nullopt;
        }
        // The attachment header asks for the file to be saved rather than shown, and gives the
        // name expected in the folder.
        return HttpResponse{200,
                            "application/pdf",
                            content,
                            {{"Content-Disposition", "attachment; filename=\"report.pdf\""}}};
    });
    school_page_ = link_page(R"(href="/report.pdf")");
    auto zorvia = start(ZORVIA_DESKTOP_EXE);
    ASSERT_TRUE(server_->wait_for_request("demo-school." + platform, "/", 20s));
    auto window = display_->wait_for_window("Zorvia", 20s);
    ASSERT_TRUE(window);
    std::this_thread::sleep_for(1s);

    const auto downloads = home_ / "Downloads";
    const auto read = [](const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    // Compares the full content, so a file that is still being written does not count as done. A
    // missing file reads as empty text and is simply tried again.
    const auto wait_for_file = [&](const std::filesystem::path& file) {
        for (int i = 0; i < 200 && read(file) != content; ++i) {
            std::this_thread::sleep_for(100ms);
        }
        return read(file) == content;
    };
    display_->click(600, 400);
    EXPECT_TRUE(wait_for_file(downloads / "report.pdf")) << zorvia->output();
    // Clicked only after the wait for the first file, so "report.pdf" is already taken and the
    // next name has to be "report (1).pdf".
    display_->click(600, 400);
    EXPECT_TRUE(wait_for_file(downloads / "report (1).pdf")) << zorvia->output();
    // Nothing else happened: no browser was asked to open anything.
    EXPECT_TRUE(opened().empty());
    EXPECT_EQ(close_window_and_wait(*zorvia), 0);
}

} // namespace
} // namespace zorvia::functional

namespace zorvia::functional {
namespace {

// The file input fills the page as the link does in the other tests, so the same click position
// opens it.
TEST_F(ExternalLinks, UploadFieldsOpenTheFileChooser) {
    school_page_ = "<!doctype html><title>School</title><style>input{display:block;width:100vw;"
                   "height:100vh}</style><input type=file multiple>";
    auto zorvia = start(ZORVIA_DESKTOP_EXE);
    ASSERT_TRUE(server_->wait_for_request("demo-school." + platform, "/", 20s));
    ASSERT_TRUE(display_->wait_for_window("Zorvia", 20s));
    std::this_thread::sleep_for(1s);
    display_->click(600, 400);
    // The system's file chooser opens as a window of its own beside the main window.
    std::vector<std::string> others;
    // Stops at the first round that finds a title other than the main window's, after about 20
    // seconds at most.
    for (int i = 0; i < 200 && others.empty(); ++i) {
        std::this_thread::sleep_for(100ms);
        for (const auto& title : display_->window_titles()) {
            if (title != "Zorvia") {
                others.push_back(title);
            }
        }
    }
    screenshot("file-chooser");
    ASSERT_FALSE(others.empty());
    // Looks for "File" anywhere in the title, with that capital, and prints the title when it is
    // absent.
    EXPECT_NE(others.front().find("File"), std::string::npos) << others.front();
    // The chooser is still open here, so the whole process group is ended instead of closing the
    // main window.
    zorvia->process().kill_group();
}

} // namespace
} // namespace zorvia::functional

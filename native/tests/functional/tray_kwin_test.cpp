// The tray on KDE Plasma's compositor, KWin 5.27 on Wayland (headless), sharing KWin's session
// bus as programs of a Plasma session do: the icon taken by the tray watcher of a Plasma session,
// kded5's statusnotifierwatcher module, where that module is installed.
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "harness/kwin_display.hpp"
#include "launcher_fixture.hpp"
#include "private_bus.hpp"
#include "shell/gtk/tray/session_tray_backend.hpp"

namespace zorvia::functional {
namespace {

using nlohmann::json;

class OnKWin : public Launcher {
protected:
    void SetUp() override {
        Launcher::SetUp();
        kwin_.emplace(folder_ / "kwin");
        use_display(kwin_->client_environment());
        use_session_bus(*kwin_->session_bus());
    }

    void TearDown() override {
        if (kwin_) {
            if (HasFailure()) {
                kwin_->screenshot(artifacts_ / "kwin-failure.png");
            }
            std::ofstream(artifacts_ / "kwin.log") << kwin_->log();
        }
        kwin_.reset();
        Launcher::TearDown();
    }

    // Closes the window as KWin's close button does.
    std::optional<int> close_on_kwin(ZorviaProcess& zorvia) {
        kwin_->close_window("Zorvia");
        return zorvia.wait_for_exit(20s);
    }

    std::optional<KWinDisplay> kwin_;
};

// kded5 loads its modules from Qt's plugin folders: kf5/kded/statusnotifierwatcher.so, which
// Plasma's workspace package installs. The folder it is in, or none.
std::optional<std::filesystem::path> kded_watcher_module() {
    std::vector<std::filesystem::path> folders;
    if (const char* paths = std::getenv("QT_PLUGIN_PATH")) {
        std::stringstream list(paths);
        for (std::string folder; std::getline(list, folder, ':');) {
            folders.emplace_back(folder);
        }
    }
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib", error)) {
        folders.push_back(entry.path() / "qt5/plugins");
    }
    folders.emplace_back("/usr/lib/qt5/plugins");
    for (const auto& folder : folders) {
        if (std::filesystem::exists(folder / "kf5/kded/statusnotifierwatcher.so", error)) {
            return folder;
        }
    }
    return std::nullopt;
}

class TrayOnKWin : public OnKWin {
protected:
    void SetUp() override {
        OnKWin::SetUp();
        if (!kded_watcher_module()) {
            GTEST_SKIP() << "kded5 has no statusnotifierwatcher module here "
                            "(kf5/kded/statusnotifierwatcher.so, from the plasma-workspace "
                            "package, is in no Qt plugin folder)";
        }
        auto connection = shell::gtk::tray::connect_to_bus(*kwin_->session_bus());
        ASSERT_TRUE(connection) << connection.error();
        host_ = std::move(*connection);
        // kded5 as a Plasma session starts it, on KWin's bus, with no display of its own.
        auto environment = kwin_->session_environment();
        environment["HOME"] = (folder_ / "kded-home").string();
        environment["XDG_CONFIG_HOME"] = (folder_ / "kded-home/.config").string();
        environment["XDG_CACHE_HOME"] = (folder_ / "kded-home/.cache").string();
        environment["QT_QPA_PLATFORM"] = "offscreen";
        environment["KDE_FULL_SESSION"] = "true";
        environment["KDE_SESSION_VERSION"] = "5";
        environment["WAYLAND_DISPLAY"] = "";
        kded_ = std::make_unique<ChildProcess>(std::vector<std::string>{"kded5"}, environment,
                                               artifacts_ / "kded5.log");
        // Bounded: a watcher that never comes fails here rather than hanging the run.
        ASSERT_TRUE(poll_until(
                        [&] {
                            return watcher("IsStatusNotifierHostRegistered").starts_with("<") ||
                                   !kded_->running();
                        },
                        60s, 200ms) &&
                    kded_->running())
            << "kded5's watcher did not answer: " << watcher("IsStatusNotifierHostRegistered")
            << "\n"
            << kded_->output();
    }

    void TearDown() override {
        kded_.reset();
        host_.reset();
        OnKWin::TearDown();
    }

    // A property of the watcher, printed; the error's message when it does not answer.
    std::string watcher(const char* property) {
        const auto value =
            tray_testing::call(host_.get(), "org.kde.StatusNotifierWatcher",
                               "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", property));
        if (!value) {
            return "error: " + value.error().message;
        }
        GVariant* boxed = g_variant_get_child_value(value->get(), 0);
        std::string printed = tray_testing::print(boxed);
        g_variant_unref(boxed);
        return printed;
    }

    std::unique_ptr<ChildProcess> kded_;
    tray_testing::GObjectPtr<GDBusConnection> host_;
};

TEST_F(TrayOnKWin, KdedsWatcherTakesTheIconAndAPickInItsMenuReachesThePage) {
    const std::string school = "https://demo-school." + platform + "/index.html";
    serve_scenario(json({{"name", "to-school"}, {"next", school}}).dump(), "zorvia://");
    serve_scenario(R"({"name": "tray", "checks": ["tray"]})", school);
    auto zorvia = start(ZORVIA_TESTPAGES_EXE);
    // The icon's start takes a loaded machine long: as long as the bus tests give it.
    const json shown = report("tray-shown", 60s);
    ASSERT_FALSE(shown.is_null()) << zorvia->output();
    ASSERT_EQ(shown["created"]["ok"], true) << shown.dump();

    // The watcher lists the item by the bus name it registered, the form Plasma's tray reads.
    std::string items;
    ASSERT_TRUE(poll_until(
        [&] {
            items = watcher("RegisteredStatusNotifierItems");
            return items.find("org.kde.StatusNotifierItem-") != std::string::npos;
        },
        10s))
        << items;
    const auto start_at = items.find("org.kde.StatusNotifierItem-");
    const std::string bus_name =
        items.substr(start_at, items.find_first_of("/'", start_at) - start_at);
    const auto id = tray_testing::get_property(host_.get(), bus_name, "/StatusNotifierItem",
                                               "org.kde.StatusNotifierItem", "Id");
    ASSERT_TRUE(id) << id.error().message;
    EXPECT_EQ(tray_testing::print(id->get()), "'lessons'");

    // A pick in the item's menu, as Plasma's tray sends it.
    const auto clicked =
        tray_testing::call(host_.get(), bus_name, "/MenuBar", "com.canonical.dbusmenu", "Event",
                           g_variant_new("(isvu)", 1, "clicked", g_variant_new_int32(0), 0U));
    ASSERT_TRUE(clicked) << clicked.error().message;
    const json seen = report("tray", 60s);
    ASSERT_FALSE(seen.is_null()) << zorvia->output();
    EXPECT_EQ(seen["tray"]["heard"], json({"mute"}));
    EXPECT_EQ(seen["tray"]["removed"], json({{"ok", true}, {"value", nullptr}}));
    // The page removed the icon: the watcher drops it.
    EXPECT_TRUE(poll_until(
        [&] {
            return watcher("RegisteredStatusNotifierItems").find(bus_name) == std::string::npos;
        },
        10s))
        << watcher("RegisteredStatusNotifierItems");
    EXPECT_EQ(close_on_kwin(*zorvia), 0);
}

} // namespace
} // namespace zorvia::functional

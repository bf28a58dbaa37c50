#pragma once

// A functional test whose program runs on a session bus of the test's own, where stand-ins for
// desktop services (a tray watcher, the settings portal) live in this very process.
#include <memory>
#include <optional>
#include <string>

#include "harness/functional_test.hpp"
#include "private_bus.hpp"

namespace zorvia::functional {

class OnPrivateBus : public FunctionalTest {
protected:
    void SetUp() override {
        FunctionalTest::SetUp();
        bus_.emplace();
        use_session_bus(bus_->address());
    }

    // Subclasses drop their bus peers first.
    void TearDown() override {
        zorvia_.reset();
        bus_.reset();
        FunctionalTest::TearDown();
    }

    // Waits for a page's report while answering the bus: the stand-ins live in this process.
    nlohmann::json report_while_on_bus(const std::string& name) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            while (g_main_context_iteration(nullptr, FALSE) != FALSE) {
            }
            if (auto text = server_->wait_for_report(name, 20ms)) {
                return nlohmann::json::parse(*text);
            }
        }
        return report(name, 0ms);
    }

    // Starts the test pages' program on `page`, whose "trayHost" check shows a tray icon for the
    // scenario; true once the page says the icon is up.
    bool start_tray_page(const std::string& scenario, const std::string& page) {
        serve_scenario(nlohmann::json({{"name", scenario}, {"checks", {"trayHost"}}}).dump(), page);
        zorvia_ = start(ZORVIA_TESTPAGES_EXE);
        const nlohmann::json shown = report_while_on_bus("tray-shown");
        if (shown.is_null() || shown["created"]["ok"] != true) {
            ADD_FAILURE() << shown.dump() << zorvia_->output();
            return false;
        }
        return true;
    }

    std::optional<tray_testing::PrivateBus> bus_;
    std::unique_ptr<ZorviaProcess> zorvia_;
};

} // namespace zorvia::functional

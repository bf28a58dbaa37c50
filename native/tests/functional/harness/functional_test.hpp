#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "display.hpp"
#include "process.hpp"
#include "test_certificates.hpp"
#include "test_server.hpp"

namespace zorvia::functional {

using namespace std::chrono_literals;

// The platform domain the program under test was built with.
inline constexpr const char* platform_domain = ZORVIA_TEST_PLATFORM_DOMAIN;

// One run of the real program under the virtual display, with its own home folder. Its session
// bus is its own (dbus-run-session) unless `session_bus` gives the address of one the test runs.
class ZorviaProcess {
public:
    ZorviaProcess(const std::filesystem::path& executable, const std::filesystem::path& home,
                  const std::filesystem::path& log, const std::vector<std::string>& arguments = {},
                  const std::optional<std::string>& session_bus = std::nullopt,
                  const std::map<std::string, std::string>& display = x11_environment());

    // The virtual X display with the software switches that keep painting there fast.
    static std::map<std::string, std::string> x11_environment();

    ChildProcess& process() { return *process_; }
    std::optional<int> wait_for_exit(std::chrono::milliseconds timeout) {
        return process_->wait_for_exit(timeout);
    }
    std::string output() const { return process_->output(); }

private:
    std::unique_ptr<ChildProcess> process_;
};

// Each functional test gets its sandbox (network and mount namespaces), a test CA trusted by
// the system inside it, host names resolving to loopback, the HTTPS test server and Xvfb.
class FunctionalTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Host names the server's certificate and /etc/hosts cover; override to add more.
    virtual std::vector<std::string> host_names() const;

    std::unique_ptr<ZorviaProcess> start(const std::filesystem::path& executable,
                                         const std::vector<std::string>& arguments = {});
    // Programs started from now on use this session bus, which the test runs and watches.
    void use_session_bus(std::string address) { session_bus_ = std::move(address); }
    // Programs started from now on open their windows on this display instead of the X one.
    void use_display(std::map<std::string, std::string> environment) {
        display_environment_ = std::move(environment);
    }
    // What test pages do, by the page they run on: the first rule whose prefix starts the
    // page's URL gives its scenario (JSON text with "name", "calls", "checks" and "next").
    void serve_scenario(std::string scenario, std::string page_prefix = "");
    // Starts the test pages' program, whose own page sends the window on to a school's page,
    // where the scenario `name` runs the page check `check`.
    std::unique_ptr<ZorviaProcess> start_at_school(const std::string& name,
                                                   const std::string& check);
    // Waits for a named report of a test page and parses it.
    nlohmann::json report(const std::string& name, std::chrono::milliseconds timeout = 30s);
    // Closes the Zorvia window as a user would and returns the exit status.
    std::optional<int> close_window_and_wait(ZorviaProcess& zorvia);
    void screenshot(const std::string& name);

    std::filesystem::path folder_;    // this test's scratch folder
    std::filesystem::path home_;      // HOME of the program under test
    std::filesystem::path artifacts_; // kept after the run: screenshots and logs
    std::unique_ptr<TestServer> server_;
    std::unique_ptr<VirtualDisplay> display_;

private:
    std::optional<std::string> session_bus_;
    std::map<std::string, std::string> display_environment_ = ZorviaProcess::x11_environment();
};

} // namespace zorvia::functional

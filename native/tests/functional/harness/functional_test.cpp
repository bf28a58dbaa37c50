/*
 * Gives each test its own folders, certificates, host names, HTTPS server and virtual display, and
 * runs the program under test inside them. SetUp builds these before any program starts, and
 * TearDown saves evidence of a failure before it takes server and display down. A test steers the
 * pages through scenarios that they fetch from the server, and learns the outcome from the reports
 * they send back to it.
 */
#include "functional_test.hpp"

#include <fstream>

#include "sandbox.hpp"
#include "web/percent_decode.hpp"

namespace zorvia::functional {

ZorviaProcess::ZorviaProcess(const std::filesystem::path& executable,
                             const std::filesystem::path& home, const std::filesystem::path& log,
                             const std::vector<std::string>& arguments,
                             const std::optional<std::string>& session_bus,
                             const std::map<std::string, std::string>& display) {
    std::filesystem::create_directories(home);
    const auto runtime = home.parent_path() / "runtime";
    std::filesystem::create_directories(runtime);
    // The XDG rules require the runtime folder to be accessible to its owner alone. It sits beside
    // home, so runs that share a home share it too.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    std::vector<std::string> command{executable.string()};
    // Without a given bus the command becomes "dbus-run-session -- executable arguments", and the
    // private bus ends with the program.
    if (!session_bus) {
        command.insert(command.begin(), {"dbus-run-session", "--"});
    }
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::map<std::string, std::string> environment{
        {"HOME", home.string()},
        {"XDG_DATA_HOME", (home / ".local/share").string()},
        {"XDG_CACHE_HOME", (home / ".cache").string()},
        {"XDG_CONFIG_HOME", (home / ".config").string()},
        {"XDG_RUNTIME_DIR", runtime.string()},
        {"NO_AT_BRIDGE", "1"},
        {"GTK_A11Y", "none"},
    };
    // Applied after the defaults, so an entry in `display` replaces one of the same name. The bus
    // address below is set later still and wins over both.
    for (const auto& [name, value] : display) {
        environment[name] = value;
    }
    if (session_bus) {
        environment["DBUS_SESSION_BUS_ADDRESS"] = *session_bus;
    }
    process_ = std::make_unique<ChildProcess>(command, environment, log);
}

std::map<std::string, std::string> ZorviaProcess::x11_environment() {
    return {{"GDK_BACKEND", "x11"},
            {"GSK_RENDERER", "cairo"},
            {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
            {"WAYLAND_DISPLAY", ""}};
}

// Names are written out in full because /etc/hosts knows no wildcards.
std::vector<std::string> FunctionalTest::host_names() const {
    const std::string platform = platform_domain;
    return {platform, "demo-school." + platform, "second.school." + platform, "other-site.test"};
}

void FunctionalTest::SetUp() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(info->test_suite_name()) + "." + info->name();
    static int tests_run = 0;
    // The counter lives as long as the process, giving t1, t2 and so on. A folder left by an
    // earlier run may have the same number, so it is removed first.
    folder_ = scratch_folder() / ("t" + std::to_string(++tests_run));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    home_ = folder_ / "home";
    artifacts_ = std::filesystem::path(ZORVIA_TEST_ARTIFACTS) / name;
    // Artifacts are filed under "Suite.Test" and outlive the test, so those of its previous run
    // are cleared here.
    std::filesystem::remove_all(artifacts_);
    std::filesystem::create_directories(artifacts_);

    const auto names = host_names();
    // The same list goes into the certificate and the hosts file, so a name that resolves also
    // matches the certificate.
    const auto certificates = TestCertificates::make(folder_ / "tls", names);
    trust_only(certificates);
    set_hosts(names);
    set_network_online(true);
    server_ = std::make_unique<TestServer>(certificates, ZORVIA_TEST_PAGES);
    display_ = std::make_unique<VirtualDisplay>(folder_ / "display");
}

void FunctionalTest::TearDown() {
    // GoogleTest calls TearDown even when SetUp threw, so display or server may not exist yet.
    // Both records are taken before the resets below, since they need the running objects.
    if (HasFailure() && display_) {
        screenshot("failure");
    }
    if (HasFailure() && server_) {
        // Where the window went, next to the screenshots and the program's logs.
        std::ofstream log(artifacts_ / "requests.txt");
        for (const auto& request : server_->requests()) {
            log << request.method << " " << request.host << request.target << "\n";
        }
    }
    server_.reset();
    display_.reset();
}

std::unique_ptr<ZorviaProcess> FunctionalTest::start(const std::filesystem::path& executable,
                                                     const std::vector<std::string>& arguments) {
    // The count runs on across tests in this process, so a second start within a test gets its own
    // log, though a test's first log need not be number 1. home_ stays the same, and a restarted
    // program finds the files of its earlier run.
    static int runs = 0;
    return std::make_unique<ZorviaProcess>(
        executable, home_, artifacts_ / ("zorvia-" + std::to_string(++runs) + ".log"), arguments,
        session_bus_, display_environment_);
}

void FunctionalTest::serve_scenario(std::string scenario, std::string page_prefix) {
    server_->add_handler([scenario = std::move(scenario), page_prefix = std::move(page_prefix)](
                             const HttpRequest& request) -> std::optional<HttpResponse> {
        if (request.path() != "/__scenario") {
            return std::nullopt;
        }
        // Everything after "from=" is taken as the page's URL, so it has to be the last parameter.
        // Without it the page is empty, which matches an empty prefix alone. Returning nullopt
        // leaves the request to other handlers.
        const auto from = request.target.find("from=");
        const std::string page = from == std::string::npos
                                     ? ""
                                     : web::percent_decode_bytes(request.target.substr(from + 5));
        if (!page.starts_with(page_prefix)) {
            return std::nullopt;
        }
        return HttpResponse{200, "application/json", scenario, {}};
    });
}

std::unique_ptr<ZorviaProcess> FunctionalTest::start_at_school(const std::string& name,
                                                               const std::string& check) {
    const std::string school =
        "https://demo-school." + std::string(platform_domain) + "/index.html";
    serve_scenario(nlohmann::json({{"name", "to-school"}, {"next", school}}).dump(), "zorvia://");
    serve_scenario(nlohmann::json({{"name", name}, {"checks", {check}}}).dump(), school);
    return start(ZORVIA_TESTPAGES_EXE);
}

nlohmann::json FunctionalTest::report(const std::string& name, std::chrono::milliseconds timeout) {
    auto text = server_->wait_for_report(name, timeout);
    if (!text) {
        std::string seen;
        for (const auto& request : server_->requests()) {
            seen += "\n  " + request.method + " " + request.host + request.target;
        }
        screenshot("missing-report-" + name);
        // ADD_FAILURE does not stop the test: the caller goes on with a JSON null, so it should
        // check for that before reading fields.
        ADD_FAILURE() << "no report \"" << name << "\" arrived; the server saw:" << seen;
        return nullptr;
    }
    return nlohmann::json::parse(*text);
}

std::optional<int> FunctionalTest::close_window_and_wait(ZorviaProcess& zorvia) {
    // The wait for the window and the wait for the exit have 20 seconds each, so a call can take
    // about 40. A missing window is recorded as a failure here, and no close request is sent.
    auto window = display_->wait_for_window("Zorvia", 20s);
    if (!window) {
        ADD_FAILURE() << "no Zorvia window to close";
        return std::nullopt;
    }
    display_->request_close(*window);
    return zorvia.wait_for_exit(20s);
}

void FunctionalTest::screenshot(const std::string& name) {
    display_->screenshot(artifacts_ / (name + ".png"));
}

} // namespace zorvia::functional

/*
 * Answers the page's updater commands. Setup must succeed first: it fills the settings, host
 * pointer, executable path and check setup, which the commands then only read. A check prepares an
 * UpdateHandle, runs through the endpoints in the background and, when the release counts as an
 * update, stores the handle in the web view's resource table and replies with its id; the download
 * and install commands are passed on to the package functions. One HTTP engine is shared by checks
 * and downloads and is made when first needed.
 */
#include "services/updater/updater_service.hpp"

#include <memory>
#include <mutex>

#include "config/app_config.hpp"
#include "config/updater_settings.hpp"
#include "core/worker_pool.hpp"
#include "services/updater/check_options.hpp"
#include "services/updater/http_engine.hpp"
#include "services/updater/install_location.hpp"
#include "services/updater/package_commands.hpp"
#include "services/updater/update_check.hpp"
#include "services/updater/update_handle.hpp"

namespace zorvia::services::updater {
namespace {

class UpdaterService final : public bridge::Service {
public:
    std::string_view name() const override { return "updater"; }

    // A broken updater entry stops the program at start, before any window opens.
    std::expected<void, std::string> setup(const nlohmann::json* settings,
                                           bridge::ServiceHost& host) override {
        auto read = config::UpdaterSettings::from_json(
            settings != nullptr ? *settings : nlohmann::json::object());
        if (!read) {
            return std::unexpected("failed to set up the updater: " + read.error());
        }
        settings_ = std::move(*read);
        // Kept as a bare pointer and captured by posted work, so the host must outlive the service
        // and its running checks.
        host_ = &host;
        // Taken once: after an installation the running file is gone from its folder, and later
        // checks must still find the bundle it came from.
        executable_ = running_executable();
        const auto& version = host.package().version;
        check_setup_ = {.endpoints = settings_.endpoints,
                        .current_version = version,
                        .target = this_build_target(),
                        .user_agent = "zorvia-updater/" + version.to_string()};
        return {};
    }

    bool handle(bridge::Invocation& call) override {
        if (call.command == "check") {
            check(call);
        } else if (call.command == "download") {
            run_download(call, package_context(), AfterDownload::KeepHandle);
        } else if (call.command == "download_and_install") {
            run_download(call, package_context(), AfterDownload::Install);
        } else if (call.command == "install") {
            run_install(call, InstallSystem{});
        } else {
            return false;
        }
        return true;
    }

private:
    void check(bridge::Invocation& call) {
        auto options = read_check_options(core::CommandArgs(call.name, call.args));
        if (!options) {
            call.responder.respond(command_error(options.error()));
            return;
        }
        // Refused before http_engine() is called, so that a program without endpoints does not
        // make the engine just to fail.
        if (settings_.endpoints.empty()) {
            call.responder.respond(command_error("Updater does not have any endpoints set."));
            return;
        }
        // A failed lookup at setup does not stop the program; its error comes out here, on the
        // first check and on later ones.
        if (!executable_) {
            call.responder.respond(command_error(executable_.error()));
            return;
        }
        auto location = linux_install_location(*executable_);
        if (!location) {
            call.responder.respond(command_error(location.error()));
            return;
        }
        auto handle = std::make_shared<UpdateHandle>();
        handle->current_version = check_setup_.current_version.to_string();
        // Copied before run_update_check takes the options by move; these are the page's own
        // values, kept for a later download.
        handle->headers = options->headers;
        handle->proxy = options->proxy;
        handle->settings = settings_;
        handle->install_location = std::move(*location);
        // std::function needs copyable captures, so the responder sits behind a shared_ptr and
        // copies of the callback answer through the same one.
        auto responder = std::make_shared<bridge::Responder>(std::move(call.responder));
        run_update_check(
            check_setup_, std::move(*options), http_engine(),
            [host = host_](std::function<void()> task) { host->workers().post(std::move(task)); },
            [responder, handle, webview = call.webview](CheckOutcome outcome) {
                responder->respond(answer(std::move(outcome), handle, *webview));
            });
    }

    // The handle goes into the calling web view's own table only when there is an update.
    static CommandResult answer(CheckOutcome outcome, const std::shared_ptr<UpdateHandle>& handle,
                                bridge::WebviewPort& webview) {
        if (!outcome) {
            return command_error(outcome.error());
        }
        if (!*outcome) {
            return nullptr;
        }
        FoundUpdate& found = **outcome;
        UpdateHandle& fields = *handle;
        fields.version = found.manifest.version.to_string();
        fields.date = found.manifest.pub_date;
        fields.notes = std::move(found.manifest.notes);
        fields.package = std::move(found.entry);
        fields.raw_json = std::move(found.raw);
        // Added only once the fields are filled, because from here on a command can look the
        // handle up by its id. `handle` still shares ownership, so `fields` stays valid for the
        // reply.
        auto rid = webview.resources().add(handle);
        if (!rid) {
            return command_error(rid.error());
        }
        return check_reply(*rid, fields);
    }

    // Calls http_engine(), so a download makes the engine when no check has; `install` takes no
    // context and does not need one.
    PackageCommandContext package_context() {
        return {.engine = http_engine(),
                .on_worker =
                    [host = host_](std::function<void()> task) {
                        host->workers().post(std::move(task));
                    },
                .user_agent = check_setup_.user_agent,
                .install_system = {}};
    }

    // Made on the first check: a program that never checks runs no network thread.
    HttpEngine& http_engine() {
        // call_once lets commands on different threads ask at the same time and still get one
        // engine.
        std::call_once(engine_made_, [this] { engine_ = std::make_unique<HttpEngine>(); });
        return *engine_;
    }

    config::UpdaterSettings settings_;
    bridge::ServiceHost* host_ = nullptr;
    std::expected<std::filesystem::path, std::string> executable_;
    CheckSetup check_setup_;
    std::once_flag engine_made_;
    // Declared last so that it is destroyed first, while check_setup_, which a run may still refer
    // to, exists.
    std::unique_ptr<HttpEngine> engine_;
};

} // namespace

std::unique_ptr<bridge::Service> make_updater_service() {
    return std::make_unique<UpdaterService>();
}

} // namespace zorvia::services::updater

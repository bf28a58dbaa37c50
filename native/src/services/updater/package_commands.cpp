/*
 * Answers the page's package commands: a download that ends in a stored handle or an installation,
 * and an installation from a handle stored earlier. run_download settles all arguments before it
 * starts the transfer, then hands its responder to the callbacks. Once the body is complete,
 * finish_download runs on a worker and checks the signature before the bytes are stored or
 * installed. run_install does its whole work before it returns and checks no signature itself,
 * because finish_download adds a handle only after that check has passed.
 */
#include "services/updater/package_commands.hpp"

#include <memory>

#include "bridge/channel.hpp"
#include "bridge/responder.hpp"
#include "core/command_args.hpp"
#include "core/command_result.hpp"
#include "services/updater/download_handle.hpp"
#include "services/updater/package_download.hpp"
#include "services/updater/request_arguments.hpp"
#include "services/updater/signature_check.hpp"
#include "services/updater/update_handle.hpp"

namespace zorvia::services::updater {
namespace {

nlohmann::ordered_json progress_message(std::string_view event) {
    return nlohmann::ordered_json{{"event", event}};
}

// Progress messages as the page's channel carries them.
DownloadProgress progress_over(const std::shared_ptr<bridge::Channel>& channel) {
    // Each callback holds its own copy of the shared pointer, so the channel lives until the last
    // of them is gone, long after run_download has returned.
    return {
        .started =
            [channel](std::optional<std::uint64_t> length) {
                auto message = progress_message("Started");
                // An unknown length is sent as an explicit null, so the contentLength key is
                // present in every Started message.
                message["data"] = {{"contentLength", length ? nlohmann::ordered_json(*length)
                                                            : nlohmann::ordered_json(nullptr)}};
                channel->send(message);
            },
        .progress =
            [channel](std::size_t piece) {
                auto message = progress_message("Progress");
                message["data"] = {{"chunkLength", piece}};
                channel->send(message);
            },
        .finished = [channel] { channel->send(progress_message("Finished")); },
    };
}

// The package request of an update: the page's download headers replace the check's, and only
// the download's own time limit applies.
std::expected<HttpRequest, std::string> package_request(const core::CommandArgs& args,
                                                        const UpdateHandle& update,
                                                        const std::string& user_agent) {
    HttpRequest request{.url = update.package.url,
                        .headers = update.headers,
                        .timeout = std::nullopt,
                        .proxy = update.proxy,
                        .user_agent = user_agent};
    // Given headers replace the update's set as a whole; nothing is merged. An absent or null
    // argument leaves the update's headers in place.
    if (const auto* given = args.find("headers"); given != nullptr && !given->is_null()) {
        auto headers = read_header_argument(args, RepeatedHeader::IsKept);
        if (!headers) {
            return std::unexpected(headers.error());
        }
        request.headers = std::move(*headers);
    }
    auto timeout = read_timeout_argument(args);
    if (!timeout) {
        return std::unexpected(timeout.error());
    }
    request.timeout = *timeout;
    // This comes after the replacement above, so the default reaches whichever set won, and an
    // Accept header already in that set is kept.
    if (!has_header(request.headers, "accept")) {
        request.headers.emplace_back("Accept", "application/octet-stream");
    }
    return request;
}

// After the body: the signature, then the handle or the installation. On a worker.
CommandResult finish_download(DownloadedPackage package, const UpdateHandle& update,
                              bridge::WebviewPort& webview, AfterDownload after,
                              const InstallSystem& install_system) {
    // Both branches below use the bytes, so this check has to stay in front of them: a refused
    // package is neither installed nor given a handle.
    if (auto checked = check_package_signature(package.bytes, package.digest,
                                               update.package.signature, update.settings.pubkey);
        !checked) {
        return command_error(checked.error());
    }
    if (after == AfterDownload::Install) {
        if (auto installed =
                install_package(package.bytes, update.install_location, install_system);
            !installed) {
            return command_error(installed.error());
        }
        return nullptr;
    }
    // The page receives only the number of the handle. The bytes stay on this side until
    // run_install looks them up by that number.
    auto rid = webview.resources().add(std::make_shared<DownloadHandle>(std::move(package.bytes)));
    if (!rid) {
        return command_error(rid.error());
    }
    return *rid;
}

} // namespace

// The first problem decides the answer, in this order: rid, onEvent, the channel, the update
// handle, then the headers and the time limit. Nothing has been requested from the network when
// one of these refusals is sent.
void run_download(bridge::Invocation& call, const PackageCommandContext& context,
                  AfterDownload after) {
    const core::CommandArgs args(call.name, call.args);
    auto rid = args.required<std::uint32_t>("rid");
    if (!rid) {
        call.responder.respond(command_error(rid.error()));
        return;
    }
    auto on_event = args.required<nlohmann::json>("onEvent");
    if (!on_event) {
        call.responder.respond(command_error(on_event.error()));
        return;
    }
    auto channel = bridge::Channel::from_argument(*on_event, call.webview);
    if (!channel) {
        call.responder.respond(command_error(args.error("onEvent", channel.error())));
        return;
    }
    auto update = call.webview->resources().get<UpdateHandle>(*rid);
    if (!update) {
        call.responder.respond(command_error(update.error()));
        return;
    }
    auto request = package_request(args, **update, context.user_agent);
    if (!request) {
        call.responder.respond(command_error(request.error()));
        return;
    }
    // From here on call.responder is moved from, and only the shared one may answer. The shared
    // pointer also keeps the callbacks copyable, as std::function requires, whether or not a
    // Responder can be copied.
    auto responder = std::make_shared<bridge::Responder>(std::move(call.responder));
    // The callback runs after this function may have returned, so what it needs from call and
    // context is captured by value, not through the two references.
    download_package(
        context.engine, std::move(*request),
        progress_over(std::make_shared<bridge::Channel>(std::move(*channel))),
        [responder, update = std::move(*update), webview = call.webview, after,
         on_worker = context.on_worker,
         install_system = context.install_system](DownloadOutcome outcome) mutable {
            if (!outcome) {
                responder->respond(command_error(outcome.error()));
                return;
            }
            // The package sits behind a shared pointer so that copying the task copies a pointer
            // and not the whole package. The task may run only once, since it moves the package
            // out.
            on_worker([responder, update, webview, after, install_system,
                       package = std::make_shared<DownloadedPackage>(std::move(*outcome))] {
                responder->respond(
                    finish_download(std::move(*package), *update, *webview, after, install_system));
            });
        });
}

// Both handles are looked up before anything is installed, so a wrong number is answered with the
// bundle untouched.
void run_install(bridge::Invocation& call, const InstallSystem& install_system) {
    const core::CommandArgs args(call.name, call.args);
    auto update_rid = args.required<std::uint32_t>("updateRid");
    if (!update_rid) {
        call.responder.respond(command_error(update_rid.error()));
        return;
    }
    auto bytes_rid = args.required<std::uint32_t>("bytesRid");
    if (!bytes_rid) {
        call.responder.respond(command_error(bytes_rid.error()));
        return;
    }
    auto& resources = call.webview->resources();
    auto update = resources.get<UpdateHandle>(*update_rid);
    if (!update) {
        call.responder.respond(command_error(update.error()));
        return;
    }
    auto download = resources.get<DownloadHandle>(*bytes_rid);
    if (!download) {
        call.responder.respond(command_error(download.error()));
        return;
    }
    // On failure the download handle is left open, so the page can call again with the same
    // bytesRid without a new download.
    if (auto installed =
            install_package((*download)->package, (*update)->install_location, install_system);
        !installed) {
        call.responder.respond(command_error(installed.error()));
        return;
    }
    // Closing is best effort: the page may have closed the handle meanwhile.
    (void)bridge::close_resource(*bytes_rid, {&resources});
    call.responder.respond(nullptr);
}

} // namespace zorvia::services::updater

/*
 * Answers two page commands, one that opens a URL and one that reveals a path, and supplies a
 * script for pages. Each command reads its JSON arguments, checks them and passes them to the
 * host's desktop; the first step that fails ends it with a command error, and success answers
 * null. The host pointer is stored by setup, which must therefore run before handle.
 */
#include "services/opener/opener_service.hpp"

#include "acl/open_url_scope.hpp"
#include "core/command_args.hpp"
#include "js/embedded_scripts.hpp"

namespace zorvia::services::opener {
namespace {

using core::CommandArgs;

class OpenerService final : public bridge::Service {
public:
    std::string_view name() const override { return "opener"; }

    std::expected<void, std::string> setup(const nlohmann::json* /*settings*/,
                                           bridge::ServiceHost& host) override {
        host_ = &host;
        return {};
    }

    // Link clicks meant for a new window leave the web view for the user's browser.
    std::optional<bridge::PageScript> page_script() const override {
        return bridge::PageScript{.source = std::string(js::opener_links()),
                                  .top_frame_only = true};
    }

    bool handle(bridge::Invocation& call) override {
        if (call.command == "open_url") {
            call.responder.respond(open_url(call));
        } else if (call.command == "reveal_item_in_dir") {
            call.responder.respond(reveal(call));
        } else {
            // The responder is left untouched here, so the caller can still answer the command or
            // offer it elsewhere.
            return false;
        }
        return true;
    }

private:
    CommandResult open_url(const bridge::Invocation& call) {
        const CommandArgs args(call.command, call.args);
        const auto url = args.required<std::string>("url");
        if (!url) {
            return command_error(url.error());
        }
        const auto with = args.optional<std::string>("with");
        if (!with) {
            return command_error(with.error());
        }
        // A view into the string held by `with`, which lives until this method returns; an absent
        // "with" becomes nullopt.
        const std::optional<std::string_view> app =
            *with ? std::optional<std::string_view>(**with) : std::nullopt;
        // Checks the same URL and app that are opened below, and has to come first, since a
        // refusal must return before the desktop is reached.
        if (auto allowed = acl::check_open_url(host_->access(), call.grants, *url, app); !allowed) {
            return command_error(allowed.error());
        }
        if (auto opened = host_->desktop().open_url(*url, app); !opened) {
            return command_error(opened.error());
        }
        return nlohmann::json(nullptr);
    }

    CommandResult reveal(const bridge::Invocation& call) {
        const auto path = CommandArgs(call.command, call.args).required<std::string>("path");
        if (!path) {
            return command_error(path.error());
        }
        // A relative path would depend on the process's working directory, so "notes/a.txt" is
        // refused while "/notes/a.txt" passes.
        if (path->empty() || !std::filesystem::path(*path).is_absolute()) {
            return command_error("the path to reveal must be absolute: " + *path);
        }
        if (auto revealed = host_->desktop().reveal_item(*path); !revealed) {
            return command_error(revealed.error());
        }
        return nlohmann::json(nullptr);
    }

    // Borrowed from setup, not owned: the host must outlive the commands handled here.
    bridge::ServiceHost* host_ = nullptr;
};

} // namespace

std::unique_ptr<bridge::Service> make_opener_service() {
    return std::make_unique<OpenerService>();
}

} // namespace zorvia::services::opener

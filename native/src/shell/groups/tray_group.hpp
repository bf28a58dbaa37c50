#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "bridge/responder.hpp"
#include "bridge/service.hpp"
#include "core/command_result.hpp"
#include "shell/groups/menu_model.hpp"
#include "shell/groups/tray_port.hpp"

namespace zorvia::shell::groups {

struct TrayCall;

// "plugin:tray|<command>": icons in the desktop's tray. They belong to the application, not to
// one page, so a page that comes back finds its icon again by id. Main thread only, like the
// backend.
class TrayGroup final : public bridge::Service {
public:
    // What picking an item of a tray icon's menu does; the menu group's pick when wired up.
    using PickItem = std::function<void(MenuNode& item)>;

    // A tray icon held for pages.
    class TrayEntry;

    TrayGroup(std::unique_ptr<TrayBackend> backend, PickItem pick);

    std::string_view name() const override { return "tray"; }
    std::expected<void, std::string> setup(const nlohmann::json* settings,
                                           bridge::ServiceHost& host) override;
    bridge::CommandThread command_thread() const override { return bridge::CommandThread::Caller; }
    bool handle(bridge::Invocation& call) override;

private:
    // Answers once the desktop took the icon, or refused it.
    void create(const TrayCall& tray_call, bridge::Responder responder);
    CommandResult get_by_id(const TrayCall& tray_call);
    CommandResult remove_by_id(const TrayCall& tray_call);
    CommandResult set_icon(const TrayCall& tray_call);
    CommandResult set_menu(const TrayCall& tray_call);
    CommandResult set_text(const TrayCall& tray_call, std::string_view key,
                           void (TrayIcon::*setter)(const std::string&));
    CommandResult set_flag(const TrayCall& tray_call, std::string_view key,
                           void (TrayIcon::*setter)(bool));
    CommandResult accept_only(const TrayCall& tray_call, std::string_view key,
                              bool (*valid)(const nlohmann::json&), std::string_view expected);
    std::shared_ptr<TrayEntry> live_entry(const std::string& id) const;

    std::unique_ptr<TrayBackend> backend_;
    PickItem pick_;
    bridge::ServiceHost* host_ = nullptr;
    std::map<std::string, std::weak_ptr<TrayEntry>, std::less<>> by_id_;
    // Ids of icons the desktop has not answered for yet.
    std::set<std::string, std::less<>> pending_ids_;
    std::uint64_t next_generated_id_ = 1;
};

std::unique_ptr<bridge::Service> make_tray_group(std::unique_ptr<TrayBackend> backend,
                                                 TrayGroup::PickItem pick = nullptr);

} // namespace zorvia::shell::groups

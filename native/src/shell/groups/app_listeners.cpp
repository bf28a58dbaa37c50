/*
 * Keeps registrations in one mutex-guarded set sorted by event, web view and callback id, so the
 * entries of an event lie side by side and can be read as a range.
 */
#include "shell/groups/app_listeners.hpp"

#include <algorithm>

namespace zorvia::shell::groups {

bool is_valid_event_name(std::string_view event) {
    const auto allowed = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '/' || c == ':' || c == '_';
    };
    return !event.empty() && std::ranges::all_of(event, allowed);
}

void AppListeners::add(std::string_view event, std::string_view webview, std::uint32_t handler) {
    const std::lock_guard lock(mutex_);
    registrations_.emplace(std::string(event), std::string(webview), handler);
}

bool AppListeners::remove(std::string_view event, std::string_view webview, std::uint32_t handler) {
    const std::lock_guard lock(mutex_);
    return registrations_.erase(Key(std::string(event), std::string(webview), handler)) > 0;
}

// Returns copies, so the caller can run the callbacks after the lock is released.
std::vector<AppListeners::Listener> AppListeners::listeners(std::string_view event) const {
    const std::lock_guard lock(mutex_);
    std::vector<Listener> found;
    // An empty web view and id 0 make the smallest key for the event, so the walk starts at its
    // first entry and ends at the next event's.
    for (auto it = registrations_.lower_bound(Key(std::string(event), std::string(), 0));
         it != registrations_.end() && std::get<0>(*it) == event; ++it) {
        found.push_back(Listener{.webview = std::get<1>(*it), .handler = std::get<2>(*it)});
    }
    return found;
}

} // namespace zorvia::shell::groups

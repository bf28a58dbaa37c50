#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace zorvia::shell::groups {

// Event names are "scope://name" style texts: not empty, and only ASCII letters, digits, "-",
// "/", ":" and "_".
bool is_valid_event_name(std::string_view event);

// Page callbacks registered for application events ("exit-requested", ...). A callback id belongs
// to one page, so a registration is keyed by the web view as well. Safe from any thread.
class AppListeners {
public:
    struct Listener {
        std::string webview;
        std::uint32_t handler = 0;
        bool operator==(const Listener&) const = default;
    };

    // Registering the same callback twice keeps one registration.
    void add(std::string_view event, std::string_view webview, std::uint32_t handler);
    // False when there was no such registration, which is not an error.
    bool remove(std::string_view event, std::string_view webview, std::uint32_t handler);
    // The callbacks to run when `event` fires, ordered by web view and id.
    std::vector<Listener> listeners(std::string_view event) const;

private:
    using Key = std::tuple<std::string, std::string, std::uint32_t>; // event, web view, callback
    mutable std::mutex mutex_;
    std::set<Key, std::less<>> registrations_;
};

} // namespace zorvia::shell::groups

/*
 * Opens URLs and shows files in the file manager through GIO. Both commands check what they can at
 * once and return an error text, then queue the launch on the main thread. Success therefore means
 * that the launch was queued, not that an application opened, and later failures do not reach the
 * caller. The queued functions own copies of their strings, since the caller's may be gone when
 * they run.
 */
#include <gio/gio.h>

#include "bridge/desktop_port.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/shell.hpp"

namespace zorvia::shell {
namespace {

using gtk::adopt;
using gtk::GCharPtr;
using gtk::GErrorPtr;

// GLib needs a terminated string, so the view is copied first. "mailto:x" gives "mailto"; text
// without a valid scheme gives an empty string.
std::string scheme_of(std::string_view url) {
    GCharPtr scheme(g_uri_parse_scheme(std::string(url).c_str()));
    return scheme ? std::string(scheme.get()) : std::string();
}

// The application whose name, id or executable is `name`.
gtk::GObjectPtr<GAppInfo> find_application(std::string_view name) {
    GList* all = g_app_info_get_all();
    gtk::GObjectPtr<GAppInfo> found;
    // The first match ends the loop. Comparison is exact, so upper and lower case matter.
    for (GList* item = all; item != nullptr && !found; item = item->next) {
        auto* info = static_cast<GAppInfo*>(item->data);
        const char* id = g_app_info_get_id(info);
        if (name == g_app_info_get_name(info) || name == g_app_info_get_executable(info) ||
            (id != nullptr && name == id)) {
            // Needs a reference of its own, because freeing the list drops the one the list holds.
            found = gtk::retain(info);
        }
    }
    g_list_free_full(all, g_object_unref);
    return found;
}

class GioDesktop final : public bridge::DesktopPort {
public:
    std::expected<void, std::string> open_url(std::string_view url,
                                              std::optional<std::string_view> app) override {
        const std::string target(url);
        if (app) {
            auto info = find_application(*app);
            if (!info) {
                return std::unexpected("no application named " + std::string(*app) + " was found");
            }
            // std::function requires a copyable callable, which a unique pointer is not; the
            // shared pointer takes over the same reference and drops it with g_object_unref.
            post_launch([info = std::shared_ptr<GAppInfo>(info.release(), g_object_unref), target] {
                GList uris{const_cast<char*>(target.c_str()), nullptr, nullptr};
                g_app_info_launch_uris_async(info.get(), &uris, nullptr, nullptr, nullptr, nullptr);
            });
            return {};
        }
        const std::string scheme = scheme_of(url);
        auto handler = adopt(g_app_info_get_default_for_uri_scheme(scheme.c_str()));
        // Checked before queuing, since a failed launch could no longer be reported.
        if (scheme.empty() || !handler) {
            return std::unexpected("no application is set to open " + target);
        }
        post_launch([target] {
            g_app_info_launch_default_for_uri_async(target.c_str(), nullptr, nullptr, nullptr,
                                                    nullptr);
        });
        return {};
    }

    std::expected<void, std::string> reveal_item(const std::filesystem::path& item) override {
        // The error_code form does not throw; a path that cannot be examined is reported as
        // missing.
        std::error_code error;
        if (!std::filesystem::exists(item, error)) {
            return std::unexpected("no such file or folder: " + item.string());
        }
        // GLib makes file URIs only from absolute paths, so a relative item ends in the error
        // below.
        GCharPtr uri(g_filename_to_uri(item.c_str(), nullptr, nullptr));
        GCharPtr folder(g_filename_to_uri(item.parent_path().c_str(), nullptr, nullptr));
        if (!uri || !folder) {
            return std::unexpected("cannot name " + item.string() + " as a URI");
        }
        post_launch([uri = std::string(uri.get()), folder = std::string(folder.get())] {
            GError* raw_error = nullptr;
            auto bus = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
            GErrorPtr bus_error(raw_error);
            if (bus) {
                // The null marks the end of the array for the "^as" format.
                const char* uris[] = {uri.c_str(), nullptr};
                // The reply is waited for, up to 5000 ms, because its absence decides whether the
                // folder is opened instead. raw_error can be reused: it is still null when a bus
                // was obtained.
                GVariant* reply = g_dbus_connection_call_sync(
                    bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                    "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""),
                    nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &raw_error);
                GErrorPtr call_error(raw_error);
                if (reply != nullptr) {
                    g_variant_unref(reply);
                    return;
                }
            }
            // No file manager service: open the folder that holds the item.
            g_app_info_launch_default_for_uri_async(folder.c_str(), nullptr, nullptr, nullptr,
                                                    nullptr);
        });
        return {};
    }

private:
    // Launching happens on the main thread, whose loop finishes GIO's asynchronous work; the
    // command does not wait for the handler.
    static void post_launch(std::function<void()> launch) { gtk::post_to_main(std::move(launch)); }
};

} // namespace

// GioDesktop has no fields, so no command depends on an earlier one.
std::unique_ptr<bridge::DesktopPort> make_platform_desktop() {
    return std::make_unique<GioDesktop>();
}

} // namespace zorvia::shell

// Feeds arbitrary serialised arguments, as another process could send them, into the tray menu's
// and the tray item's method handling. The first byte picks the method; the rest is the argument
// tuple in GVariant's serialised form.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <gio/gio.h>

#include "shell/gtk/tray/dbusmenu_layout.hpp"
#include "shell/gtk/tray/status_notifier_item.hpp"

namespace {

using zorvia::shell::gtk::tray::DbusMenuLayout;
using zorvia::shell::gtk::tray::own_variant;
using zorvia::shell::gtk::tray::TrayImage;
using zorvia::shell::gtk::tray::TrayMenuEntry;
using zorvia::shell::gtk::tray::VariantPtr;

struct Method {
    bool on_menu;
    const char* name;
    const char* arguments;
    const char* reply;
};

// The seeds in corpus/dbusmenu_call/ start with an index into this table.
constexpr std::array<Method, 11> methods{{
    {true, "GetLayout", "(iias)", "(u(ia{sv}av))"},
    {true, "GetGroupProperties", "(aias)", "(a(ia{sv}))"},
    {true, "GetProperty", "(is)", "(v)"},
    {true, "Event", "(isvu)", "()"},
    {true, "EventGroup", "(a(isvu))", "(ai)"},
    {true, "AboutToShow", "(i)", "(b)"},
    {true, "AboutToShowGroup", "(ai)", "(aiai)"},
    {false, "Activate", "(ii)", "()"},
    {false, "SecondaryActivate", "(ii)", "()"},
    {false, "ContextMenu", "(ii)", "()"},
    {false, "Scroll", "(is)", "()"},
}};

DbusMenuLayout make_menu() {
    TrayMenuEntry about{.item_id = "about", .label = "About", .enabled = false};
    about.icon = TrayImage{1, 1, {1, 2, 3, 4}};
    about.shortcut_keys = {"Control", "a"};
    TrayMenuEntry quit{.item_id = "quit", .label = "Quit"};
    TrayMenuEntry more{.item_id = "more", .label = "More"};
    more.children = {about, quit};
    TrayMenuEntry mute{.item_id = "mute", .label = "Mute"};
    mute.type = TrayMenuEntry::Type::Check;
    TrayMenuEntry line{.item_id = "line"};
    line.type = TrayMenuEntry::Type::Separator;
    DbusMenuLayout layout;
    layout.replace({mute, line, more});
    return layout;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const DbusMenuLayout menu = make_menu();
    if (size == 0) {
        return 0;
    }
    const Method& method = methods[data[0] % methods.size()];
    GBytes* bytes = g_bytes_new(data + 1, size - 1);
    const VariantPtr received =
        own_variant(g_variant_new_from_bytes(G_VARIANT_TYPE(method.arguments), bytes, FALSE));
    g_bytes_unref(bytes);
    // GDBus hands handlers values in normal form; so do we.
    const VariantPtr arguments = own_variant(g_variant_get_normal_form(received.get()));

    VariantPtr reply;
    std::string error_name;
    if (method.on_menu) {
        auto answer = menu.call(method.name, arguments.get());
        if (answer) {
            for (const std::string& item_id : answer->clicked_item_ids) {
                // Only enabled leaf rows can be clicked.
                if (item_id != "mute" && item_id != "quit") {
                    std::abort();
                }
            }
            reply = std::move(answer->reply);
        } else {
            error_name = answer.error().name;
        }
    } else {
        auto answer = zorvia::shell::gtk::tray::item_call(method.name, arguments.get());
        if (answer) {
            // Every pointing call is a click to pass on, and nothing else is.
            const bool pointing = std::string_view(method.arguments) == "(ii)";
            if (answer->click.has_value() != pointing) {
                std::abort();
            }
            reply = std::move(answer->reply);
        } else {
            error_name = answer.error().name;
        }
    }
    if (reply != nullptr) {
        // GDBus refuses to send an answer of another type than the method declares.
        if (!g_variant_is_of_type(reply.get(), G_VARIANT_TYPE(method.reply))) {
            std::abort();
        }
        // Serialises it, as sending does.
        static_cast<void>(g_variant_get_data(reply.get()));
    } else if (!g_dbus_is_interface_name(error_name.c_str())) {
        // Error names follow interface naming; GDBus rejects anything else.
        std::abort();
    }
    return 0;
}

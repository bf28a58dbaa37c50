/*
 * Answers a host's property reads and method calls from the item's state alone, without touching a
 * connection. item_property() gives the value for a name, and item_call() checks a call and turns
 * it into a reply plus, for the calls with a position, a click. Acting on that click and sending
 * the reply are left to the caller.
 */
#include "shell/gtk/tray/status_notifier_item.hpp"

namespace zorvia::shell::gtk::tray {

const char* item_status(const StatusNotifierItemState& state) {
    return state.visible ? "Active" : "Passive";
}

bool shows_menu_on_primary(const StatusNotifierItemState& state) {
    return state.item_is_menu && state.has_menu;
}

// The caller owns one reference to the value. An unknown name gives null, which
// get_item_property() reports as a D-Bus error.
VariantPtr item_property(const StatusNotifierItemState& state, std::string_view name) {
    if (name == "Category") {
        return own_variant(g_variant_new_string("ApplicationStatus"));
    }
    if (name == "Id") {
        return own_variant(g_variant_new_string(state.id.c_str()));
    }
    if (name == "Title") {
        return own_variant(g_variant_new_string(state.title.c_str()));
    }
    if (name == "Status") {
        return own_variant(g_variant_new_string(item_status(state)));
    }
    if (name == "WindowId") {
        return own_variant(g_variant_new_int32(0));
    }
    if (name == "IconName") {
        return own_variant(g_variant_new_string(""));
    }
    if (name == "IconPixmap") {
        // The stored array is shared under a reference of its own, so a value handed out outlives
        // the next set_icon(). pixmaps must not be null here.
        return VariantPtr(g_variant_ref(state.pixmaps.get()));
    }
    if (name == "ToolTip") {
        // Hosts show the title line in bold; a page's tooltip is one line, so it goes there.
        return own_variant(g_variant_new("(s@a(iiay)ss)", "",
                                         g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                                         state.tooltip.c_str(), ""));
    }
    if (name == "ItemIsMenu") {
        return own_variant(
            g_variant_new_boolean(static_cast<gboolean>(shows_menu_on_primary(state))));
    }
    if (name == "Menu") {
        return own_variant(g_variant_new_object_path(menu_object_path));
    }
    return nullptr;
}

std::expected<ItemCallReply, DbusError> item_call(std::string_view method, GVariant* parameters) {
    const bool is_point_call =
        method == "Activate" || method == "SecondaryActivate" || method == "ContextMenu";
    // Doubles as the check for known methods: null means the name matched none.
    const char* expected = is_point_call ? "(ii)" : method == "Scroll" ? "(is)" : nullptr;
    if (expected == nullptr) {
        return std::unexpected(
            DbusError{"org.freedesktop.DBus.Error.UnknownMethod",
                      "The tray item has no method " + std::string(method) + "."});
    }
    // g_variant_get() below needs exactly this type, so the arguments are checked first.
    if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(expected))) {
        return std::unexpected(DbusError{
            invalid_args_error, std::string("Expected arguments of type ") + expected + "."});
    }
    // Scroll is answered with this empty tuple and no click, so it reaches no handler.
    ItemCallReply answer{own_variant(g_variant_new("()")), std::nullopt};
    if (is_point_call) {
        ItemClick click{.button = method == "Activate"            ? ItemClick::Button::Primary
                                  : method == "SecondaryActivate" ? ItemClick::Button::Middle
                                                                  : ItemClick::Button::Context,
                        .x = 0,
                        .y = 0};
        g_variant_get(parameters, "(ii)", &click.x, &click.y);
        answer.click = click;
    }
    return answer;
}

} // namespace zorvia::shell::gtk::tray

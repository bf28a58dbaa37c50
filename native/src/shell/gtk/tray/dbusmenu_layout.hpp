#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/gtk/tray/gvariant_ptr.hpp"
#include "shell/gtk/tray/tray_menu_entry.hpp"

namespace zorvia::shell::gtk::tray {

// What a com.canonical.dbusmenu method answers: the reply tuple, and the page item ids that the
// call clicked (reported after the call, so a click handler may replace the menu safely).
struct DbusMenuReply {
    VariantPtr reply;
    std::vector<std::string> clicked_item_ids;
};

// The tray menu as com.canonical.dbusmenu serves it: the entries numbered depth first from 1 (the
// root is 0), so the same tree always gets the same ids. Method calls come from other processes,
// so every id and argument is checked and a bad one gives a D-Bus error.
class DbusMenuLayout {
public:
    // Submenus deeper than this are left out: D-Bus caps container nesting, and no one can
    // walk such a menu anyway.
    static constexpr int deepest_submenu = 8;

    DbusMenuLayout();

    // Takes a new snapshot and moves to the next revision.
    void replace(const std::vector<TrayMenuEntry>& entries);
    std::uint32_t revision() const { return revision_; }

    std::expected<DbusMenuReply, DbusError> call(std::string_view method,
                                                 GVariant* parameters) const;
    // The menu object's own properties (Version, TextDirection, Status, IconThemePath); null for
    // a name it does not have.
    static VariantPtr property(std::string_view name);

private:
    struct Node {
        std::string item_id;
        std::vector<std::pair<std::string, VariantPtr>> properties;
        std::vector<std::int32_t> children;
        bool clickable = false;
    };

    std::int32_t add(const TrayMenuEntry& entry, int depth);
    const Node* find(std::int32_t id) const;
    VariantPtr properties_of(const Node& node, GVariant* names) const;
    VariantPtr layout_of(std::int32_t id, int depth_left, GVariant* names) const;

    std::expected<DbusMenuReply, DbusError> get_layout(GVariant* parameters) const;
    std::expected<DbusMenuReply, DbusError> get_group_properties(GVariant* parameters) const;
    std::expected<DbusMenuReply, DbusError> get_property(GVariant* parameters) const;
    std::expected<DbusMenuReply, DbusError> event(GVariant* parameters) const;
    std::expected<DbusMenuReply, DbusError> event_group(GVariant* parameters) const;
    std::expected<DbusMenuReply, DbusError> about_to_show(GVariant* parameters) const;
    std::expected<DbusMenuReply, DbusError> about_to_show_group(GVariant* parameters) const;

    std::vector<Node> nodes_; // indexed by dbusmenu id
    std::uint32_t revision_ = 0;
};

} // namespace zorvia::shell::gtk::tray

/*
 * Keeps a tray menu as a flat array of nodes and answers dbusmenu method calls from it. replace()
 * rebuilds the array through the recursive add(), which turns each entry into ready-made GVariant
 * properties, so later calls read only stored values. call() picks a handler by method name, and
 * each handler checks the argument type before unpacking and looks ids up with find(). Handlers
 * are const: a click changes nothing here and only comes back as an item id beside the reply
 * tuple, for the caller to act on.
 */
#include "shell/gtk/tray/dbusmenu_layout.hpp"

#include <algorithm>
#include <span>

#include "shell/gtk/tray/png_encoding.hpp"

namespace zorvia::shell::gtk::tray {
namespace {

using Answer = std::expected<DbusMenuReply, DbusError>;

// Shared by the handlers that need one existing item; the group handlers skip or collect unknown
// ids instead.
DbusError no_such_item(std::int32_t id) {
    return {invalid_args_error, "The menu has no item with id " + std::to_string(id) + "."};
}

// Names both the expected and the received type string; a null parameters pointer is reported as
// "none".
Answer wrong_arguments(GVariant* parameters, const char* expected) {
    return std::unexpected(DbusError{
        invalid_args_error,
        std::string("Expected arguments of type ") + expected + ", got " +
            (parameters != nullptr ? g_variant_get_type_string(parameters) : "none") + "."});
}

// Must pass before any g_variant_get on the arguments, because that call requires the value to
// match its format string.
bool has_type(GVariant* parameters, const char* type) {
    return parameters != nullptr && g_variant_is_of_type(parameters, G_VARIANT_TYPE(type));
}

// Wraps a tuple for calls that click nothing. A floating tuple is sunk here, so callers can pass
// g_variant_new results directly.
Answer reply(GVariant* tuple) {
    return DbusMenuReply{own_variant(tuple), {}};
}

// The bytes are copied into the variant, so the encoded PNG may be freed right after. The result
// is floating until set() in add() takes it.
GVariant* byte_array(std::span<const std::uint8_t> bytes) {
    return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(),
                                     sizeof(std::uint8_t));
}

// Wraps the keys as a list holding one key combination: keys Control and S become [["Control",
// "S"]].
GVariant* shortcut(const std::vector<std::string>& keys) {
    GVariantBuilder combination;
    g_variant_builder_init(&combination, G_VARIANT_TYPE("as"));
    for (const std::string& key : keys) {
        g_variant_builder_add(&combination, "s", key.c_str());
    }
    GVariantBuilder combinations;
    g_variant_builder_init(&combinations, G_VARIANT_TYPE("aas"));
    g_variant_builder_add_value(&combinations, g_variant_builder_end(&combination));
    return g_variant_builder_end(&combinations);
}

// Borrows the memory of the array without copying, so the array must outlive the span. An empty
// array gives an empty span.
std::span<const std::int32_t> int32_values(GVariant* array) {
    gsize count = 0;
    const auto* values = static_cast<const std::int32_t*>(
        g_variant_get_fixed_array(array, &count, sizeof(std::int32_t)));
    return {values, count};
}

// Tells whether a property passes the caller's name filter; names must be a string array.
bool wanted(GVariant* names, std::string_view property) {
    const gsize count = g_variant_n_children(names);
    if (count == 0) {
        return true; // no names asks for every property
    }
    for (gsize at = 0; at < count; ++at) {
        // The & in the format borrows the string from names, so it must not be freed.
        const char* name = nullptr;
        g_variant_get_child(names, at, "&s", &name);
        if (property == name) {
            return true;
        }
    }
    return false;
}

} // namespace

// Starting from an empty snapshot ensures that node 0, the root, exists before the first call, and
// leaves the revision at 1.
DbusMenuLayout::DbusMenuLayout() {
    replace({});
}

void DbusMenuLayout::replace(const std::vector<TrayMenuEntry>& entries) {
    nodes_.clear();
    nodes_.emplace_back();
    nodes_.front().properties.emplace_back("children-display",
                                           own_variant(g_variant_new_string("submenu")));
    // Collected locally because add() grows nodes_, which can move the root while its children are
    // still being built.
    std::vector<std::int32_t> top;
    top.reserve(entries.size());
    for (const TrayMenuEntry& entry : entries) {
        top.push_back(add(entry, 1));
    }
    nodes_.front().children = std::move(top);
    ++revision_;
}

// Appends the entry and its subtree to nodes_ and returns the entry's id.
std::int32_t DbusMenuLayout::add(const TrayMenuEntry& entry, int depth) {
    // The slot is taken before the children are added, so id and index stay equal and parents come
    // before their children. For A with children B and C, followed by D, the ids are A 1, B 2, C
    // 3, D 4.
    const auto id = static_cast<std::int32_t>(nodes_.size());
    nodes_.emplace_back();
    std::vector<std::pair<std::string, VariantPtr>> properties;
    // Takes ownership of the value, floating or not. Properties keep the order in which they are
    // set.
    const auto set = [&properties](const char* name, GVariant* value) {
        properties.emplace_back(name, own_variant(value));
    };
    set("visible", g_variant_new_boolean(static_cast<gboolean>(entry.visible)));
    if (entry.type == TrayMenuEntry::Type::Separator) {
        set("type", g_variant_new_string("separator"));
        // A separator carries only visibility and type. Its item id stays empty and clickable
        // stays false, so a click on it reports nothing.
        nodes_[id].properties = std::move(properties);
        return id;
    }
    set("label", g_variant_new_string(entry.label.c_str()));
    set("enabled", g_variant_new_boolean(static_cast<gboolean>(entry.enabled)));
    if (entry.type == TrayMenuEntry::Type::Check) {
        set("toggle-type", g_variant_new_string("checkmark"));
        set("toggle-state", g_variant_new_int32(entry.checked ? 1 : 0));
    }
    if (entry.icon.has_value()) {
        // A row whose icon cannot be encoded still shows its label.
        if (auto png = encode_png(*entry.icon)) {
            set("icon-data", byte_array(*png));
        }
    }
    if (!entry.shortcut_keys.empty()) {
        set("shortcut", shortcut(entry.shortcut_keys));
    }
    std::vector<std::int32_t> children;
    // Top entries have depth 1. With a limit of 8, an entry at depth 7 still gets its children,
    // while one at depth 8 loses them and is not marked as a submenu.
    if (!entry.children.empty() && depth < deepest_submenu) {
        set("children-display", g_variant_new_string("submenu"));
        children.reserve(entry.children.size());
        for (const TrayMenuEntry& child : entry.children) {
            children.push_back(add(child, depth + 1));
        }
    }
    // nodes_ may have moved while the children were added.
    Node& node = nodes_[id];
    node.item_id = entry.item_id;
    node.properties = std::move(properties);
    // Tests the entry's own children, not the ones kept, so an entry whose submenu was cut off by
    // the depth limit does not become clickable.
    node.clickable = entry.enabled && entry.children.empty();
    node.children = std::move(children);
    return id;
}

// The bounds check for ids that come from callers; negative ids are ruled out before the cast to
// an unsigned index. The pointer stays valid only until the next replace().
const DbusMenuLayout::Node* DbusMenuLayout::find(std::int32_t id) const {
    if (id < 0 || static_cast<std::size_t>(id) >= nodes_.size()) {
        return nullptr;
    }
    return &nodes_[static_cast<std::size_t>(id)];
}

// Builds the a{sv} dictionary of the properties that pass the filter; it may be empty. The stored
// values are shared by reference, not copied.
VariantPtr DbusMenuLayout::properties_of(const Node& node, GVariant* names) const {
    GVariantBuilder dictionary;
    g_variant_builder_init(&dictionary, G_VARIANT_TYPE("a{sv}"));
    for (const auto& [name, value] : node.properties) {
        if (wanted(names, name)) {
            g_variant_builder_add(&dictionary, "{sv}", name.c_str(), value.get());
        }
    }
    return own_variant(g_variant_builder_end(&dictionary));
}

// Builds (id, properties, children) recursively, each child boxed in a variant. The id is not
// checked here: it has to come from find() or from a node's child list.
VariantPtr DbusMenuLayout::layout_of(std::int32_t id, int depth_left, GVariant* names) const {
    const Node& node = nodes_[static_cast<std::size_t>(id)];
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    // At zero the child list is left empty although the node may have children. A depth of 1
    // therefore gives the item and its direct children, each with an empty list.
    if (depth_left != 0) {
        for (const std::int32_t child : node.children) {
            const VariantPtr child_layout = layout_of(child, depth_left - 1, names);
            g_variant_builder_add(&children, "v", child_layout.get());
        }
    }
    const VariantPtr properties = properties_of(node, names);
    // Passing the builder's address ends it and consumes its contents, so it needs no clearing.
    return own_variant(g_variant_new("(i@a{sv}av)", id, properties.get(), &children));
}

std::expected<DbusMenuReply, DbusError> DbusMenuLayout::call(std::string_view method,
                                                             GVariant* parameters) const {
    using Handler = Answer (DbusMenuLayout::*)(GVariant*) const;
    struct Route {
        std::string_view method;
        Handler handler;
    };
    // A new method needs a row here and a handler that checks its own arguments, since call()
    // passes them on unchecked.
    static constexpr Route routes[] = {
        {"GetLayout", &DbusMenuLayout::get_layout},
        {"GetGroupProperties", &DbusMenuLayout::get_group_properties},
        {"GetProperty", &DbusMenuLayout::get_property},
        {"Event", &DbusMenuLayout::event},
        {"EventGroup", &DbusMenuLayout::event_group},
        {"AboutToShow", &DbusMenuLayout::about_to_show},
        {"AboutToShowGroup", &DbusMenuLayout::about_to_show_group},
    };
    const auto* route = std::ranges::find(routes, method, &Route::method);
    if (route == std::end(routes)) {
        return std::unexpected(DbusError{"org.freedesktop.DBus.Error.UnknownMethod",
                                         "The menu has no method " + std::string(method) + "."});
    }
    return (this->*route->handler)(parameters);
}

Answer DbusMenuLayout::get_layout(GVariant* parameters) const {
    if (!has_type(parameters, "(iias)")) {
        return wrong_arguments(parameters, "(iias)");
    }
    std::int32_t parent = 0;
    std::int32_t depth = 0;
    GVariant* raw_names = nullptr;
    // The @ formats here and in the other handlers return a new reference, which the VariantPtr
    // then releases.
    g_variant_get(parameters, "(ii@as)", &parent, &depth, &raw_names);
    const VariantPtr names(raw_names);
    if (find(parent) == nullptr) {
        return std::unexpected(no_such_item(parent));
    }
    // -1 asks for the whole tree; the tree is never deeper than deepest_submenu.
    const int depth_left = depth < 0 ? deepest_submenu : std::min(depth, deepest_submenu);
    const VariantPtr layout = layout_of(parent, depth_left, names.get());
    return reply(g_variant_new("(u@(ia{sv}av))", revision_, layout.get()));
}

Answer DbusMenuLayout::get_group_properties(GVariant* parameters) const {
    if (!has_type(parameters, "(aias)")) {
        return wrong_arguments(parameters, "(aias)");
    }
    GVariant* raw_ids = nullptr;
    GVariant* raw_names = nullptr;
    g_variant_get(parameters, "(@ai@as)", &raw_ids, &raw_names);
    const VariantPtr ids(raw_ids);
    const VariantPtr names(raw_names);
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("a(ia{sv})"));
    // Unknown ids are left out: a host asks for a group while the menu may be changing.
    for (const std::int32_t id : int32_values(ids.get())) {
        if (const Node* node = find(id)) {
            const VariantPtr properties = properties_of(*node, names.get());
            g_variant_builder_add(&items, "(i@a{sv})", id, properties.get());
        }
    }
    return reply(g_variant_new("(a(ia{sv}))", &items));
}

// Finds only properties that were set on the node, with no defaults filled in: asking a separator
// for its label gives an error.
Answer DbusMenuLayout::get_property(GVariant* parameters) const {
    if (!has_type(parameters, "(is)")) {
        return wrong_arguments(parameters, "(is)");
    }
    std::int32_t id = 0;
    const char* name = nullptr;
    g_variant_get(parameters, "(i&s)", &id, &name);
    const Node* node = find(id);
    if (node == nullptr) {
        return std::unexpected(no_such_item(id));
    }
    const auto found =
        std::ranges::find(node->properties, std::string_view(name),
                          [](const auto& property) { return std::string_view(property.first); });
    if (found == node->properties.end()) {
        return std::unexpected(DbusError{invalid_args_error, "The menu item " + std::to_string(id) +
                                                                 " has no property " + name + "."});
    }
    return reply(g_variant_new("(v)", found->second.get()));
}

// Any event on a known item is answered with an empty tuple; only "clicked" on a clickable node
// also reports an item id.
Answer DbusMenuLayout::event(GVariant* parameters) const {
    if (!has_type(parameters, "(isvu)")) {
        return wrong_arguments(parameters, "(isvu)");
    }
    std::int32_t id = 0;
    const char* event_id = nullptr;
    GVariant* raw_data = nullptr;
    std::uint32_t timestamp = 0;
    g_variant_get(parameters, "(i&svu)", &id, &event_id, &raw_data, &timestamp);
    // The event data is not read, but unpacking it returned a reference that has to be released.
    const VariantPtr data(raw_data);
    const Node* node = find(id);
    if (node == nullptr) {
        return std::unexpected(no_such_item(id));
    }
    DbusMenuReply answer{own_variant(g_variant_new("()")), {}};
    if (std::string_view(event_id) == "clicked" && node->clickable) {
        answer.clicked_item_ids.push_back(node->item_id);
    }
    return answer;
}

// Runs each event through event() and gathers the clicks in event order, repeats included. Ids
// that fail go into the reply: with three events and one unknown id, the call succeeds, lists that
// id and still reports clicks from the other two.
Answer DbusMenuLayout::event_group(GVariant* parameters) const {
    if (!has_type(parameters, "(a(isvu))")) {
        return wrong_arguments(parameters, "(a(isvu))");
    }
    GVariant* raw_events = nullptr;
    g_variant_get(parameters, "(@a(isvu))", &raw_events);
    const VariantPtr events(raw_events);
    DbusMenuReply answer;
    GVariantBuilder unknown;
    g_variant_builder_init(&unknown, G_VARIANT_TYPE("ai"));
    const gsize count = g_variant_n_children(events.get());
    gsize failures = 0;
    for (gsize at = 0; at < count; ++at) {
        const VariantPtr one(g_variant_get_child_value(events.get(), at));
        auto handled = event(one.get());
        if (handled) {
            std::ranges::move(handled->clicked_item_ids,
                              std::back_inserter(answer.clicked_item_ids));
            continue;
        }
        // The argument type is already checked, so the failure here is an unknown id.
        std::int32_t id = 0;
        g_variant_get_child(one.get(), 0, "i", &id);
        g_variant_builder_add(&unknown, "i", id);
        ++failures;
    }
    // Only a non-empty group in which every event failed is an error; an empty group gets an empty
    // list. The builder is cleared by hand because no g_variant_new consumes it on this path.
    if (count > 0 && failures == count) {
        g_variant_builder_clear(&unknown);
        return std::unexpected(DbusError{invalid_args_error, "The menu has none of the items."});
    }
    answer.reply = own_variant(g_variant_new("(ai)", &unknown));
    return answer;
}

Answer DbusMenuLayout::about_to_show(GVariant* parameters) const {
    if (!has_type(parameters, "(i)")) {
        return wrong_arguments(parameters, "(i)");
    }
    std::int32_t id = 0;
    g_variant_get(parameters, "(i)", &id);
    if (find(id) == nullptr) {
        return std::unexpected(no_such_item(id));
    }
    // The snapshot is always current: nothing to update before showing.
    return reply(g_variant_new("(b)", FALSE));
}

// The first array, items needing an update, is always empty; the second lists the unknown ids. The
// call succeeds even if every id is unknown.
Answer DbusMenuLayout::about_to_show_group(GVariant* parameters) const {
    if (!has_type(parameters, "(ai)")) {
        return wrong_arguments(parameters, "(ai)");
    }
    GVariant* raw_ids = nullptr;
    g_variant_get(parameters, "(@ai)", &raw_ids);
    const VariantPtr ids(raw_ids);
    GVariantBuilder unknown;
    g_variant_builder_init(&unknown, G_VARIANT_TYPE("ai"));
    for (const std::int32_t id : int32_values(ids.get())) {
        if (find(id) == nullptr) {
            g_variant_builder_add(&unknown, "i", id);
        }
    }
    return reply(
        g_variant_new("(@aiai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0), &unknown));
}

// Independent of the current snapshot, so each call builds a fresh value that the caller owns.
VariantPtr DbusMenuLayout::property(std::string_view name) {
    if (name == "Version") {
        return own_variant(g_variant_new_uint32(3));
    }
    if (name == "TextDirection") {
        return own_variant(g_variant_new_string("ltr"));
    }
    if (name == "Status") {
        return own_variant(g_variant_new_string("normal"));
    }
    // The explicit length 0 lets a null pointer stand for an empty string array.
    if (name == "IconThemePath") {
        return own_variant(g_variant_new_strv(nullptr, 0));
    }
    return nullptr;
}

} // namespace zorvia::shell::gtk::tray

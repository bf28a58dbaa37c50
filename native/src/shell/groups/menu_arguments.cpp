/*
 * Turns the JSON a page sends about menus into menu nodes and images, and nodes back into the
 * pairs that name them. MenuBuilder works in two steps. First build or items makes the nodes, with
 * make_node, items and item calling one another for nested menus, and new nodes are noted in
 * made_. Then commit puts those in the resource table and gives them their rids; until then the
 * table is only read. Nodes given by reference are looked up in the table and never enter made_.
 * The first error ends the work and is returned as text.
 */
#include "shell/groups/menu_arguments.hpp"

#include <limits>

#include "shell/groups/accelerator.hpp"
#include "shell/groups/image.hpp"

namespace zorvia::shell::groups {
namespace {

using nlohmann::json;

constexpr std::string_view ref_shape =
    "expected a menu or menu item resource id or a [rid, kind] pair";

// Keeps the later get<ResourceId>() from wrapping a number that does not fit into some other id.
// An unsigned value past the int64 range turns negative in the conversion and is refused too; so
// is a fraction such as 3.0, which JSON holds as a float.
bool is_rid(const json& value) {
    return value.is_number_integer() && value.get<std::int64_t>() >= 0 &&
           value.get<std::int64_t>() <= std::numeric_limits<bridge::ResourceId>::max();
}

// A reference is a number or a [number, string] pair; a list of references is any other array.
bool is_single_ref(const json& value) {
    return is_rid(value) ||
           (value.is_array() && value.size() == 2 && is_rid(value[0]) && value[1].is_string());
}

// The second spelling is tried only when the first gives no value; an error under the first is
// returned as it is. With both shortVersion and short_version given, shortVersion wins.
std::expected<std::optional<std::string>, std::string>
text_member(const core::CommandArgs& about, std::string_view key, std::string_view other_key) {
    auto value = about.optional<std::string>(key);
    if (value && !*value && !other_key.empty()) {
        return about.optional<std::string>(other_key);
    }
    return value;
}

std::expected<AboutMetadata, std::string> read_about(const core::CommandArgs& command_args,
                                                     const json& about,
                                                     const bridge::ResourceTable& table) {
    if (!about.is_object()) {
        return std::unexpected(command_args.error("item", "the About metadata is an object"));
    }
    // A reader over the nested object, so that "name" or "icon" is looked up in the metadata and
    // not among the item's own options.
    const core::CommandArgs fields(command_args.command(), about);
    AboutMetadata metadata;
    // Each row pairs the field to fill with its key and a second spelling, "" where there is none.
    // The pointers reach into `metadata`, so it must be declared before the table and stay in
    // place during the loop.
    const std::pair<std::optional<std::string>*, std::pair<std::string_view, std::string_view>>
        texts[] = {
            {&metadata.name, {"name", ""}},
            {&metadata.version, {"version", ""}},
            {&metadata.short_version, {"shortVersion", "short_version"}},
            {&metadata.comments, {"comments", ""}},
            {&metadata.copyright, {"copyright", ""}},
            {&metadata.license, {"license", ""}},
            {&metadata.website, {"website", ""}},
            {&metadata.website_label, {"websiteLabel", "website_label"}},
            {&metadata.credits, {"credits", ""}},
        };
    for (const auto& [field, keys] : texts) {
        auto value = text_member(fields, keys.first, keys.second);
        if (!value) {
            return std::unexpected(value.error());
        }
        *field = std::move(*value);
    }
    // Absent or null authors leave the list empty, but a single entry that is not a string fails
    // the whole item.
    if (const json* authors = fields.find("authors"); authors != nullptr && !authors->is_null()) {
        if (!authors->is_array()) {
            return std::unexpected(fields.error("authors", "expected an array of strings"));
        }
        for (const json& author : *authors) {
            if (!author.is_string()) {
                return std::unexpected(fields.error("authors", "expected an array of strings"));
            }
            metadata.authors.push_back(author.get<std::string>());
        }
    }
    auto icon = read_image_ref(fields, "icon", table);
    if (!icon) {
        return std::unexpected(icon.error());
    }
    metadata.icon = std::move(*icon);
    return metadata;
}

// `about` is set only by the {"About": metadata} form; a name given as a plain string leaves it
// empty, whichever kind it names.
struct PredefinedChoice {
    PredefinedKind kind;
    std::optional<AboutMetadata> about;
};

std::expected<PredefinedChoice, std::string> read_predefined(const core::CommandArgs& options,
                                                             const bridge::ResourceTable& table) {
    const json* item = options.find("item");
    constexpr std::string_view shape =
        "a Predefined item needs `item`: a name such as \"Copy\" or \"Separator\", or "
        "{\"About\": metadata}";
    if (item == nullptr || item->is_null()) {
        return std::unexpected(options.error("item", shape));
    }
    // About must be the object's only key. Other objects fall through to the string test below and
    // get the error that describes the shape.
    if (item->is_object() && item->size() == 1 && item->contains("About")) {
        auto about = read_about(options, item->at("About"), table);
        if (!about) {
            return std::unexpected(about.error());
        }
        return PredefinedChoice{.kind = PredefinedKind::About, .about = std::move(*about)};
    }
    if (!item->is_string()) {
        return std::unexpected(options.error("item", shape));
    }
    const auto kind = parse_predefined_name(item->get<std::string>());
    if (!kind) {
        return std::unexpected(
            options.error("item", "unknown predefined item \"" + item->get<std::string>() + "\""));
    }
    return PredefinedChoice{.kind = *kind, .about = std::nullopt};
}

} // namespace

std::expected<std::shared_ptr<const Image>, std::string>
read_image_ref(const core::CommandArgs& args, std::string_view key,
               const bridge::ResourceTable& table) {
    const json* ref = args.find(key);
    // The null pointer is a success here, so callers test the expected for an error and the
    // pointer for whether there is an image.
    if (ref == nullptr || ref->is_null()) {
        return nullptr;
    }
    if (!is_rid(*ref)) {
        return std::unexpected(args.error(key, "expected an image resource id or null"));
    }
    auto image = table.get<Image>(ref->get<bridge::ResourceId>());
    if (!image) {
        return std::unexpected(image.error());
    }
    // The result shares ownership, so a menu node can go on using the image after its rid has left
    // the table.
    return std::shared_ptr<const Image>(std::move(*image));
}

std::expected<std::shared_ptr<MenuNode>, std::string>
resolve_menu_ref(const json& ref, const bridge::ResourceTable& table, const core::CommandArgs& args,
                 std::string_view key) {
    if (!is_single_ref(ref)) {
        return std::unexpected(args.error(key, ref_shape));
    }
    const json& rid_value = ref.is_array() ? ref[0] : ref;
    const auto rid = rid_value.get<bridge::ResourceId>();
    auto node = table.get<MenuNode>(rid);
    if (!node) {
        return std::unexpected(node.error());
    }
    // A pair is stricter than a bare rid: [5, "Check"] is refused when node 5 is of another kind,
    // with the text for an invalid resource, while a plain 5 accepts a node of any kind.
    if (ref.is_array() && ref[1].get<std::string>() != menu_kind_name((*node)->kind())) {
        return std::unexpected(bridge::invalid_resource_text(rid));
    }
    return std::move(*node);
}

// A node without a rid is answered with null in its place, so a new node has to go through
// MenuBuilder::commit first if the page is to refer to it later.
nlohmann::ordered_json menu_ref_answer(const MenuNode& node) {
    const auto rid = node.rid();
    return nlohmann::ordered_json::array(
        {rid ? nlohmann::ordered_json(*rid) : nlohmann::ordered_json(nullptr),
         std::string(menu_kind_name(node.kind()))});
}

// Null options count as an empty object, which is enough for an enabled item. A Predefined one
// still fails then, since read_predefined requires `item`.
std::expected<std::shared_ptr<MenuNode>, std::string> MenuBuilder::build(MenuKind kind,
                                                                         const json& options) {
    if (!options.is_null() && !options.is_object()) {
        return std::unexpected(args_.error("options", "expected an object of item options"));
    }
    return make_node(kind, options.is_null() ? json::object() : options);
}

std::expected<std::shared_ptr<MenuNode>, std::string> MenuBuilder::make_node(MenuKind kind,
                                                                             const json& options) {
    const core::CommandArgs read(args_.command(), options);
    auto id = read.optional<std::string>("id");
    if (!id) {
        return std::unexpected(id.error());
    }
    std::shared_ptr<MenuNode> node;
    // The choice is read before the node exists because make_predefined needs the kind and
    // metadata at once; a failure here adds nothing to made_.
    if (kind == MenuKind::Predefined) {
        auto choice = read_predefined(read, table_);
        if (!choice) {
            return std::unexpected(choice.error());
        }
        node = MenuNode::make_predefined(changes_, choice->kind, id->value_or(""),
                                         std::move(choice->about));
    } else {
        node = MenuNode::make(changes_, kind, id->value_or(""));
    }
    // Noted before its children are made, so commit adds a parent ahead of its new children. The
    // node also stays noted if a later option fails, so commit is meant to follow a success only.
    made_.push_back(node);

    // These are read for every kind, so a malformed `checked` is refused even on an item that has
    // no use for it.
    auto text = read.optional<std::string>("text");
    auto enabled = read.optional<bool>("enabled");
    auto checked = read.optional<bool>("checked");
    auto accelerator = read.optional<std::string>("accelerator");
    if (!text) {
        return std::unexpected(text.error());
    }
    if (!enabled) {
        return std::unexpected(enabled.error());
    }
    if (!checked) {
        return std::unexpected(checked.error());
    }
    if (!accelerator) {
        return std::unexpected(accelerator.error());
    }
    if (*text) {
        node->set_text(std::move(**text));
    }
    // Items are enabled unless the page says otherwise.
    node->set_enabled(enabled->value_or(true));
    if (kind == MenuKind::Check) {
        node->set_checked(checked->value_or(false));
    }
    if (*accelerator) {
        // Parsed only to refuse a bad accelerator now; the node keeps the page's text, not the
        // parsed form.
        if (auto parsed = parse_accelerator(**accelerator); !parsed) {
            return std::unexpected(parsed.error());
        }
        node->set_accelerator(std::move(*accelerator));
    }
    if (kind == MenuKind::Icon) {
        auto icon = read_image_ref(read, "icon", table_);
        if (!icon) {
            return std::unexpected(icon.error());
        }
        node->set_icon(std::move(*icon));
    }
    // Looked at whatever the kind is. The children, new ones and references alike, are all
    // resolved before append gets them in one call, and a refusal from append fails this node too.
    if (const json* items_value = read.find("items");
        items_value != nullptr && !items_value->is_null()) {
        auto children = items(*items_value, "items");
        if (!children) {
            return std::unexpected(children.error());
        }
        if (auto appended = node->append(*children); !appended) {
            return std::unexpected(appended.error());
        }
    }
    return node;
}

std::expected<std::vector<std::shared_ptr<MenuNode>>, std::string>
MenuBuilder::items(const json& items, std::string_view key) {
    std::vector<std::shared_ptr<MenuNode>> nodes;
    // Must come before the array case, since a pair is an array itself: [7, "Check"] is one node,
    // while [7, 8] has no string in second place and is a list of two. A lone options object is
    // accepted as well.
    if (is_single_ref(items) || items.is_object()) {
        auto node = item(items, key);
        if (!node) {
            return std::unexpected(node.error());
        }
        nodes.push_back(std::move(*node));
        return nodes;
    }
    if (!items.is_array()) {
        return std::unexpected(args_.error(key, ref_shape));
    }
    // Order is kept and one bad entry fails the whole list; an empty array gives no nodes and no
    // error.
    for (const json& entry : items) {
        auto node = item(entry, key);
        if (!node) {
            return std::unexpected(node.error());
        }
        nodes.push_back(std::move(*node));
    }
    return nodes;
}

std::expected<std::shared_ptr<MenuNode>, std::string> MenuBuilder::item(const json& entry,
                                                                        std::string_view key) {
    // Pairs inside a list arrive here one by one, so [[7, "Check"], 8] works. What is neither
    // object, rid nor pair is refused by resolve_menu_ref.
    if (!entry.is_object()) {
        return resolve_menu_ref(entry, table_, args_, key);
    }
    const auto kind_name = entry.find("kind");
    if (kind_name == entry.end() || !kind_name->is_string()) {
        return std::unexpected(args_.error(key, "an item given by its options needs a `kind`"));
    }
    const auto kind = parse_menu_kind(kind_name->get<std::string>());
    if (!kind) {
        return std::unexpected(args_.error(
            key, "unknown kind \"" + kind_name->get<std::string>() +
                     "\"; expected Menu, Submenu, MenuItem, Check, Icon or Predefined"));
    }
    // The entry serves as the options too, with "kind" beside "text" and the rest. Its own "items"
    // lead back here through make_node, which is how submenus nest.
    return make_node(*kind, entry);
}

std::expected<void, std::string> MenuBuilder::commit() {
    // The rids handed out by this call, kept so that a failed add can be undone: if the third of
    // three nodes is refused, the first two are taken out again and the table holds none of them.
    std::vector<bridge::ResourceId> added;
    for (const auto& node : made_) {
        auto rid = table_.add(node);
        if (!rid) {
            for (const auto taken : added) {
                table_.take(taken);
            }
            return std::unexpected(rid.error());
        }
        node->set_rid(*rid);
        added.push_back(*rid);
    }
    // The table holds the nodes now; forgetting them here keeps a second commit from adding them
    // under new rids. After a failure the list is left as it was.
    made_.clear();
    return {};
}

} // namespace zorvia::shell::groups

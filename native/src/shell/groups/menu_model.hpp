#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/resource_table.hpp"
#include "shell/groups/image.hpp"

namespace zorvia::shell::groups {

// What a node of a menu tree is. Pages name the kinds "Menu", "Submenu", "MenuItem", "Check",
// "Icon" and "Predefined".
enum class MenuKind { Menu, Submenu, Normal, Check, Icon, Predefined };

std::string_view menu_kind_name(MenuKind kind);
std::optional<MenuKind> parse_menu_kind(std::string_view name);

// Items whose action belongs to the application rather than to the page.
enum class PredefinedKind {
    Separator,
    Copy,
    Cut,
    Paste,
    SelectAll,
    Undo,
    Redo,
    Minimize,
    Maximize,
    Fullscreen,
    Hide,
    HideOthers,
    ShowAll,
    CloseWindow,
    Quit,
    About,
    Services,
    BringAllToFront,
};

// Names as pages write them, e.g. "SelectAll".
std::string_view predefined_name(PredefinedKind kind);
std::optional<PredefinedKind> parse_predefined_name(std::string_view name);
// The row text a predefined item shows when the page gives none.
std::string default_predefined_text(PredefinedKind kind);

// What the About item shows; every field is optional.
struct AboutMetadata {
    std::optional<std::string> name;
    std::optional<std::string> version;
    std::optional<std::string> short_version;
    std::vector<std::string> authors;
    std::optional<std::string> comments;
    std::optional<std::string> copyright;
    std::optional<std::string> license;
    std::optional<std::string> website;
    std::optional<std::string> website_label;
    std::optional<std::string> credits;
    std::shared_ptr<const Image> icon;
};

class MenuNode;
class MenuChanges;

// Keeps one observer of a menu model subscribed; unsubscribes when destroyed.
class MenuSubscription {
public:
    MenuSubscription() = default;
    MenuSubscription(std::weak_ptr<MenuChanges> changes, std::uint64_t id)
        : changes_(std::move(changes)), id_(id) {}
    MenuSubscription(MenuSubscription&& other) noexcept;
    MenuSubscription& operator=(MenuSubscription&& other) noexcept;
    MenuSubscription(const MenuSubscription&) = delete;
    MenuSubscription& operator=(const MenuSubscription&) = delete;
    ~MenuSubscription();

    void reset();

private:
    std::weak_ptr<MenuChanges> changes_;
    std::uint64_t id_ = 0;
};

// Tells observers that a node of one model changed: its own state, or the list of its items.
// Main thread only. Observers learn which node changed and decide themselves whether it concerns
// them (MenuNode::contains); they may subscribe and unsubscribe while being told.
class MenuChanges : public std::enable_shared_from_this<MenuChanges> {
public:
    using Observer = std::function<void(const MenuNode& changed)>;

    MenuSubscription subscribe(Observer observer);
    void notify(const MenuNode& changed);
    void unsubscribe(std::uint64_t id);

    // Ids for items the page gave none; unique within the process.
    std::string next_generated_id();

private:
    std::map<std::uint64_t, std::shared_ptr<Observer>> observers_;
    std::uint64_t next_observer_ = 1;
};

// One menu, submenu or item held for a page. Menus and submenus hold items; an item may sit in
// several menus at once, but never inside itself. Main thread only.
class MenuNode final : public bridge::Resource, public std::enable_shared_from_this<MenuNode> {
public:
    // Every node of one model shares `changes`. An empty id gets a generated one.
    static std::shared_ptr<MenuNode> make(std::shared_ptr<MenuChanges> changes, MenuKind kind,
                                          std::string id);
    static std::shared_ptr<MenuNode> make_predefined(std::shared_ptr<MenuChanges> changes,
                                                     PredefinedKind predefined, std::string id,
                                                     std::optional<AboutMetadata> about = {});

    MenuKind kind() const { return kind_; }
    const std::string& id() const { return id_; }
    bool holds_items() const { return kind_ == MenuKind::Menu || kind_ == MenuKind::Submenu; }

    // The id under which the node sits in its web view's resource table, once added.
    std::optional<bridge::ResourceId> rid() const { return rid_; }
    void set_rid(bridge::ResourceId rid) { rid_ = rid; }

    const std::string& text() const { return text_; }
    void set_text(std::string text);
    bool enabled() const { return enabled_; }
    void set_enabled(bool enabled);
    // Meaningful for Check items only.
    bool checked() const { return checked_; }
    void set_checked(bool checked);
    // As the page wrote it, e.g. "CmdOrCtrl+Shift+N"; the reader checks it before it lands here.
    const std::optional<std::string>& accelerator() const { return accelerator_; }
    void set_accelerator(std::optional<std::string> accelerator);
    // Icon items; null for none.
    const std::shared_ptr<const Image>& icon() const { return icon_; }
    void set_icon(std::shared_ptr<const Image> icon);

    // Predefined items only.
    std::optional<PredefinedKind> predefined() const { return predefined_; }
    const std::optional<AboutMetadata>& about() const { return about_; }

    const std::vector<std::shared_ptr<MenuNode>>& items() const { return items_; }
    // Puts `items` at `position` in this order. Refuses all of them (changing nothing) when this
    // node holds no items, the position is past the end, an item is a top-level Menu, or an item
    // would end up inside itself.
    std::expected<void, std::string> insert(std::size_t position,
                                            const std::vector<std::shared_ptr<MenuNode>>& items);
    std::expected<void, std::string> append(const std::vector<std::shared_ptr<MenuNode>>& items);
    // Removes the first occurrence of `item`; an error when it is not one of this node's items.
    std::expected<void, std::string> remove(const MenuNode& item);
    // The removed item, or null when the position is past the end.
    std::shared_ptr<MenuNode> remove_at(std::size_t position);

    // This node or the first node below it with that id, depth first.
    std::shared_ptr<MenuNode> find(std::string_view id);
    // Whether `node` is this node or lies anywhere below it.
    bool contains(const MenuNode& node) const;

    // Observes every change to any node of this node's model.
    MenuSubscription subscribe(MenuChanges::Observer observer) const;
    const std::shared_ptr<MenuChanges>& changes() const { return changes_; }

private:
    MenuNode(std::shared_ptr<MenuChanges> changes, MenuKind kind, std::string id)
        : changes_(std::move(changes)), kind_(kind), id_(std::move(id)) {}
    void changed() { changes_->notify(*this); }

    std::shared_ptr<MenuChanges> changes_;
    MenuKind kind_;
    std::string id_;
    std::optional<bridge::ResourceId> rid_;
    std::string text_;
    bool enabled_ = true;
    bool checked_ = false;
    std::optional<std::string> accelerator_;
    std::shared_ptr<const Image> icon_;
    std::optional<PredefinedKind> predefined_;
    std::optional<AboutMetadata> about_;
    std::vector<std::shared_ptr<MenuNode>> items_;
};

} // namespace zorvia::shell::groups

/*
 * Holds the menu tree itself: nodes with their state and items, the names of their kinds, and the
 * notifications sent when something changes. Nodes of one model share a MenuChanges; each setter
 * or list operation updates the node first and then notifies, so observers see the new state.
 * insert() refuses cycles, and the recursive searches rely on that to end. Subscriptions hold the
 * MenuChanges weakly, so they may outlive the model.
 */
#include "shell/groups/menu_model.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <utility>

namespace zorvia::shell::groups {
namespace {

// The order must match MenuKind, because menu_kind_name() uses the enum value as an index: Normal
// is 2 and finds "MenuItem". A kind added to the enum needs its row at the same place.
constexpr std::array<std::pair<MenuKind, std::string_view>, 6> kind_names = {{
    {MenuKind::Menu, "Menu"},
    {MenuKind::Submenu, "Submenu"},
    {MenuKind::Normal, "MenuItem"},
    {MenuKind::Check, "Check"},
    {MenuKind::Icon, "Icon"},
    {MenuKind::Predefined, "Predefined"},
}};

// Ties a predefined kind to the name pages write and to the text its row shows.
struct PredefinedEntry {
    PredefinedKind kind;
    std::string_view name;
    // Empty for Separator, which has no text of its own.
    std::string_view text;
};

// Also indexed by enum value, so rows must follow the order of PredefinedKind: Fullscreen is 9 and
// finds the tenth row. Swapping two rows would exchange their names and texts without any error.
constexpr std::array<PredefinedEntry, 18> predefined_entries = {{
    {PredefinedKind::Separator, "Separator", ""},
    {PredefinedKind::Copy, "Copy", "Copy"},
    {PredefinedKind::Cut, "Cut", "Cut"},
    {PredefinedKind::Paste, "Paste", "Paste"},
    {PredefinedKind::SelectAll, "SelectAll", "Select All"},
    {PredefinedKind::Undo, "Undo", "Undo"},
    {PredefinedKind::Redo, "Redo", "Redo"},
    {PredefinedKind::Minimize, "Minimize", "Minimize"},
    {PredefinedKind::Maximize, "Maximize", "Maximize"},
    {PredefinedKind::Fullscreen, "Fullscreen", "Toggle Full Screen"},
    {PredefinedKind::Hide, "Hide", "Hide"},
    {PredefinedKind::HideOthers, "HideOthers", "Hide Others"},
    {PredefinedKind::ShowAll, "ShowAll", "Show All"},
    {PredefinedKind::CloseWindow, "CloseWindow", "Close Window"},
    {PredefinedKind::Quit, "Quit", "Quit"},
    {PredefinedKind::About, "About", "About"},
    {PredefinedKind::Services, "Services", "Services"},
    {PredefinedKind::BringAllToFront, "BringAllToFront", "Bring All to Front"},
}};

const PredefinedEntry& entry_of(PredefinedKind kind) {
    // at() throws std::out_of_range for a value beyond the table instead of reading past it.
    return predefined_entries.at(static_cast<std::size_t>(kind));
}

} // namespace

std::string_view menu_kind_name(MenuKind kind) {
    return kind_names.at(static_cast<std::size_t>(kind)).second;
}

// Exact, case-sensitive comparison; an unknown name gives an empty optional and leaves the wording
// of the error to the caller.
std::optional<MenuKind> parse_menu_kind(std::string_view name) {
    for (const auto& [kind, kind_name] : kind_names) {
        if (kind_name == name) {
            return kind;
        }
    }
    return std::nullopt;
}

std::string_view predefined_name(PredefinedKind kind) {
    return entry_of(kind).name;
}

std::optional<PredefinedKind> parse_predefined_name(std::string_view name) {
    for (const auto& entry : predefined_entries) {
        if (entry.name == name) {
            return entry.kind;
        }
    }
    return std::nullopt;
}

std::string default_predefined_text(PredefinedKind kind) {
    return std::string(entry_of(kind).text);
}

// Leaves `other` with id 0, so its destructor does not cancel the subscription that has moved
// here.
MenuSubscription::MenuSubscription(MenuSubscription&& other) noexcept
    : changes_(std::move(other.changes_)), id_(std::exchange(other.id_, 0)) {}

MenuSubscription& MenuSubscription::operator=(MenuSubscription&& other) noexcept {
    // Without this test, assigning an object to itself would run reset() and lose its
    // subscription.
    if (this != &other) {
        // The subscription held so far has to end before its id is overwritten, or nothing could
        // unsubscribe it later.
        reset();
        changes_ = std::move(other.changes_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

MenuSubscription::~MenuSubscription() {
    reset();
}

void MenuSubscription::reset() {
    // lock() gives null once the MenuChanges is gone, and then there is nothing to cancel. Id 0
    // means no subscription, as real ids start at 1. Clearing both fields makes a second reset()
    // harmless.
    if (auto changes = changes_.lock(); changes && id_ != 0) {
        changes->unsubscribe(id_);
    }
    changes_.reset();
    id_ = 0;
}

// The result must be kept, since destroying it unsubscribes at once. The MenuChanges has to be
// owned by a shared_ptr; otherwise weak_from_this() is empty and the subscription could not cancel
// itself.
MenuSubscription MenuChanges::subscribe(Observer observer) {
    const std::uint64_t id = next_observer_++;
    observers_.emplace(id, std::make_shared<Observer>(std::move(observer)));
    return {weak_from_this(), id};
}

void MenuChanges::unsubscribe(std::uint64_t id) {
    observers_.erase(id);
}

// Calls observers in the order they subscribed. The snapshot shares ownership of each function, so
// an observer that unsubscribes itself is not destroyed while running. One added during the round
// is first told of the next change. Ids are not reused, so the membership test cannot mistake a
// newcomer for one that left.
void MenuChanges::notify(const MenuNode& changed) {
    // A snapshot, because observers may subscribe or unsubscribe while being told; one that left
    // before its turn is not told.
    std::vector<std::pair<std::uint64_t, std::shared_ptr<Observer>>> snapshot(observers_.begin(),
                                                                              observers_.end());
    for (const auto& [id, observer] : snapshot) {
        if (observers_.contains(id)) {
            (*observer)(changed);
        }
    }
}

std::string MenuChanges::next_generated_id() {
    // The counter is shared by all models, which keeps generated ids distinct across them. It is
    // raised before use, so the first id is "zorvia-menu-1".
    static std::atomic<std::uint64_t> counter{0};
    return "zorvia-menu-" + std::to_string(++counter);
}

std::shared_ptr<MenuNode> MenuNode::make(std::shared_ptr<MenuChanges> changes, MenuKind kind,
                                         std::string id) {
    // The id is generated before `changes` is moved into the node below.
    if (id.empty()) {
        id = changes->next_generated_id();
    }
    // The constructor is private, which std::make_shared cannot reach, so the node is created with
    // new. Shared ownership is required because find() calls shared_from_this().
    return std::shared_ptr<MenuNode>(new MenuNode(std::move(changes), kind, std::move(id)));
}

// Fills the fields directly instead of through the setters, so observers hear nothing of a node
// still being built.
std::shared_ptr<MenuNode> MenuNode::make_predefined(std::shared_ptr<MenuChanges> changes,
                                                    PredefinedKind predefined, std::string id,
                                                    std::optional<AboutMetadata> about) {
    auto node = make(std::move(changes), MenuKind::Predefined, std::move(id));
    node->predefined_ = predefined;
    node->text_ = default_predefined_text(predefined);
    // With the name "Notes" the row reads "About Notes"; without a name it keeps the default
    // "About". The name must be read before `about` is moved away.
    if (predefined == PredefinedKind::About && about && about->name) {
        node->text_ = "About " + *about->name;
    }
    node->about_ = std::move(about);
    return node;
}

// Like the other setters, it notifies even when the value is the same as before, and observers
// have run by the time it returns.
void MenuNode::set_text(std::string text) {
    text_ = std::move(text);
    changed();
}

void MenuNode::set_enabled(bool enabled) {
    enabled_ = enabled;
    changed();
}

void MenuNode::set_checked(bool checked) {
    checked_ = checked;
    changed();
}

void MenuNode::set_accelerator(std::optional<std::string> accelerator) {
    accelerator_ = std::move(accelerator);
    changed();
}

void MenuNode::set_icon(std::shared_ptr<const Image> icon) {
    icon_ = std::move(icon);
    changed();
}

std::expected<void, std::string>
MenuNode::insert(std::size_t position, const std::vector<std::shared_ptr<MenuNode>>& items) {
    if (!holds_items()) {
        return std::unexpected("A " + std::string(menu_kind_name(kind_)) +
                               " holds no items; only menus and submenus do.");
    }
    // The position equal to the size is allowed and means the end: a menu of 3 items takes 0 to 3
    // and refuses 4.
    if (position > items_.size()) {
        return std::unexpected("The position " + std::to_string(position) +
                               " is past the end of the menu, which holds " +
                               std::to_string(items_.size()) + " items.");
    }
    // The whole list is checked before the first item goes in, so a refusal leaves the menu
    // unchanged.
    for (const auto& item : items) {
        if (item->kind() == MenuKind::Menu) {
            return std::unexpected(
                "A Menu cannot be an item of another menu; make it a Submenu instead.");
        }
        // An item that contains this node is this node itself or one of its ancestors, and adding
        // it would close a loop on which find() and contains() would recurse without end.
        if (item->contains(*this)) {
            return std::unexpected("A submenu cannot be an item of itself or of its own items.");
        }
    }
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(position), items.begin(),
                  items.end());
    // One notification covers the whole batch, and it is sent for an empty list too.
    changed();
    return {};
}

std::expected<void, std::string>
MenuNode::append(const std::vector<std::shared_ptr<MenuNode>>& items) {
    return insert(items_.size(), items);
}

// Matches by address, not by id, so two items with equal ids stay distinct. Erasing drops this
// menu's share of the item, so a caller who goes on using it needs an owner of its own.
std::expected<void, std::string> MenuNode::remove(const MenuNode& item) {
    const auto found = std::ranges::find_if(
        items_, [&](const std::shared_ptr<MenuNode>& held) { return held.get() == &item; });
    if (found == items_.end()) {
        return std::unexpected("The item \"" + item.id() + "\" is not an item of this menu.");
    }
    items_.erase(found);
    changed();
    return {};
}

std::shared_ptr<MenuNode> MenuNode::remove_at(std::size_t position) {
    if (position >= items_.size()) {
        return nullptr;
    }
    // The copied pointer keeps the node alive after the erase so that it can be returned.
    auto removed = items_[position];
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(position));
    changed();
    return removed;
}

// Tests the node before its items, so with duplicate ids a parent wins over its children and an
// earlier item over a later one.
std::shared_ptr<MenuNode> MenuNode::find(std::string_view id) {
    if (id_ == id) {
        return shared_from_this();
    }
    for (const auto& item : items_) {
        if (auto found = item->find(id)) {
            return found;
        }
    }
    return nullptr;
}

// Compares addresses, so another node with the same id does not count.
bool MenuNode::contains(const MenuNode& node) const {
    if (this == &node) {
        return true;
    }
    return std::ranges::any_of(
        items_, [&](const std::shared_ptr<MenuNode>& item) { return item->contains(node); });
}

// Registers with the shared MenuChanges, so the observer also hears of nodes outside this one's
// subtree and has to filter them itself.
MenuSubscription MenuNode::subscribe(MenuChanges::Observer observer) const {
    return changes_->subscribe(std::move(observer));
}

} // namespace zorvia::shell::groups

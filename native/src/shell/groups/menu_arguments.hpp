#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/resource_table.hpp"
#include "core/command_args.hpp"
#include "shell/groups/image.hpp"
#include "shell/groups/menu_model.hpp"

namespace zorvia::shell::groups {

// The node a page means by `ref`: its rid, or the pair [rid, kind] whose kind must match.
std::expected<std::shared_ptr<MenuNode>, std::string>
resolve_menu_ref(const nlohmann::json& ref, const bridge::ResourceTable& table,
                 const core::CommandArgs& args, std::string_view key);

// The Image under the rid in `key`, or null when the page gives null or nothing.
std::expected<std::shared_ptr<const Image>, std::string>
read_image_ref(const core::CommandArgs& args, std::string_view key,
               const bridge::ResourceTable& table);

// The answer naming a node to the page: [rid, kind].
nlohmann::ordered_json menu_ref_answer(const MenuNode& node);

// Makes the nodes described by `new`-style options and holds each of them in `table`. Items given
// by reference are taken from the table; option objects in "items" carry their own "kind" and
// become nodes too. Either every new node lands in the table or none does.
class MenuBuilder {
public:
    MenuBuilder(const core::CommandArgs& args, bridge::ResourceTable& table,
                std::shared_ptr<MenuChanges> changes)
        : args_(args), table_(table), changes_(std::move(changes)) {}

    std::expected<std::shared_ptr<MenuNode>, std::string> build(MenuKind kind,
                                                                const nlohmann::json& options);
    // The nodes `items` names: one reference, or an array of references and option objects.
    std::expected<std::vector<std::shared_ptr<MenuNode>>, std::string>
    items(const nlohmann::json& items, std::string_view key);
    // Adds every node made so far to the table.
    std::expected<void, std::string> commit();

private:
    std::expected<std::shared_ptr<MenuNode>, std::string> make_node(MenuKind kind,
                                                                    const nlohmann::json& options);
    std::expected<std::shared_ptr<MenuNode>, std::string> item(const nlohmann::json& entry,
                                                               std::string_view key);

    const core::CommandArgs& args_;
    bridge::ResourceTable& table_;
    std::shared_ptr<MenuChanges> changes_;
    std::vector<std::shared_ptr<MenuNode>> made_;
};

} // namespace zorvia::shell::groups

// The checked-in permission catalogues keep their naming rules: each command of a service has
// an "allow-" and a "deny-" permission ("_" written "-"), and nothing else names commands.
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "acl_tables/catalogue.hpp"

namespace zorvia::tools::acl_tables {
namespace {

// Reads every entry of the permissions folder and keys each parsed catalogue by the name inside
// it, not by its file name. The map also gives the tests a fixed order, which directory iteration
// does not promise.
std::map<std::string, Catalogue> checked_in_catalogues() {
    std::map<std::string, Catalogue> catalogues;
    const std::filesystem::path folder = std::filesystem::path(ZORVIA_ACL_DATA_DIR) / "permissions";
    for (const auto& file : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(file.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        auto parsed = parse_catalogue(nlohmann::json::parse(text.str()));
        // EXPECT is used because ASSERT cannot return from a function with a result. The streamed
        // error is evaluated only on failure, when there is an error to read; the bad catalogue is
        // then left out and the rest still load.
        EXPECT_TRUE(parsed) << file.path() << ": " << parsed.error();
        if (parsed) {
            catalogues.emplace(parsed->name, std::move(*parsed));
        }
    }
    return catalogues;
}

std::string dashed(std::string command) {
    std::ranges::replace(command, '_', '-');
    return command;
}

TEST(CatalogueData, EveryCommandHasItsAllowAndDenyPermissionAndNothingElse) {
    for (const auto& [name, catalogue] : checked_in_catalogues()) {
        SCOPED_TRACE(name);
        std::set<std::string> allowed;
        std::set<std::string> denied;
        for (const auto& [identifier, permission] : catalogue.permissions) {
            SCOPED_TRACE(identifier);
            const std::size_t commands =
                permission.allow_commands.size() + permission.deny_commands.size();
            // A permission may name no command if it carries a scope instead.
            if (commands == 0) {
                EXPECT_TRUE(permission.scope.has_value()) << "a permission that does nothing";
                continue;
            }
            // With exactly one command in total, one list is empty and the other holds it at index
            // 0, which the branches below rely on.
            ASSERT_EQ(commands, 1U);
            if (!permission.allow_commands.empty()) {
                // For "open_url" the identifier has to be "allow-open-url".
                EXPECT_EQ(identifier, "allow-" + dashed(permission.allow_commands[0]));
                allowed.insert(permission.allow_commands[0]);
            } else {
                EXPECT_EQ(identifier, "deny-" + dashed(permission.deny_commands[0]));
                denied.insert(permission.deny_commands[0]);
            }
        }
        // Equal sets mean that no command has just one of its two permissions. A catalogue without
        // permissions passes with both sets empty.
        EXPECT_EQ(allowed, denied);
        ASSERT_TRUE(catalogue.sets.contains("default"));
    }
}

TEST(CatalogueData, OpenerCatalogueHasItsSevenPermissionsAndDefaultSet) {
    const auto catalogues = checked_in_catalogues();
    const Catalogue& opener = catalogues.at("opener");
    std::vector<std::string> identifiers;
    for (const auto& [identifier, permission] : opener.permissions) {
        identifiers.push_back(identifier);
    }
    EXPECT_EQ(identifiers,
              (std::vector<std::string>{"allow-default-urls", "allow-open-path", "allow-open-url",
                                        "allow-reveal-item-in-dir", "deny-open-path",
                                        "deny-open-url", "deny-reveal-item-in-dir"}));
    // The set's order is compared as well, and it is not alphabetical. "allow-open-path" is
    // absent, although the catalogue defines it.
    EXPECT_EQ(opener.sets.at("default"),
              (std::vector<std::string>{"allow-open-url", "allow-reveal-item-in-dir",
                                        "allow-default-urls"}));
}

TEST(CatalogueData, CoreDefaultNamesTheNineGroupDefaults) {
    const auto catalogues = checked_in_catalogues();
    const Catalogue& core = catalogues.at("core");
    // This catalogue defines no permissions itself; its default set only refers to the defaults of
    // other groups.
    EXPECT_TRUE(core.permissions.empty());
    EXPECT_EQ(core.sets.at("default"),
              (std::vector<std::string>{
                  "core:path:default", "core:event:default", "core:window:default",
                  "core:webview:default", "core:app:default", "core:image:default",
                  "core:resources:default", "core:menu:default", "core:tray:default"}));
}

} // namespace
} // namespace zorvia::tools::acl_tables

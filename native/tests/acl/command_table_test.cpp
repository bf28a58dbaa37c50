// The resolved tables against the admitted commands written out here by hand, service by
// service: the generator works from the catalogue data, so each checks the other.
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "acl/access_tables.hpp"
#include "acl/resolved_tables.hpp"
#include "config/build_settings.hpp"
#include "program_authority.hpp"

namespace zorvia::acl {
namespace {

using testing::program_authority;

// Admitted commands by service.
const std::map<std::string, std::string> expected_commands = {
    {"app", "bundle_type identifier name register_listener remove_listener version shell_version"},
    {"event", "emit emit_to listen unlisten"},
    {"image", "from_bytes from_path new rgba size"},
    {"menu",
     "append create_default get insert is_checked is_enabled items new popup prepend remove "
     "remove_at set_accelerator set_as_app_menu set_as_help_menu_for_nsapp "
     "set_as_window_menu set_as_windows_menu_for_nsapp set_checked set_enabled set_icon "
     "set_text text"},
    {"path", "basename dirname extname is_absolute join normalize resolve resolve_directory"},
    {"resources", "close"},
    {"tray", "get_by_id new remove_by_id set_icon set_icon_as_template set_menu "
             "set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible"},
    {"webview", "get_all_webviews internal_toggle_devtools webview_position webview_size"},
    {"window", "available_monitors current_monitor cursor_position get_all_windows inner_position "
               "inner_size internal_toggle_maximize is_always_on_top is_closable is_decorated "
               "is_enabled is_focused is_fullscreen is_maximizable is_maximized is_minimizable "
               "is_minimized is_resizable is_visible monitor_from_point outer_position outer_size "
               "primary_monitor scale_factor theme title"},
    {"opener", "open_url reveal_item_in_dir"},
    {"store", "clear delete entries get get_store has keys length load reload reset save set "
              "values"},
    {"updater", "check download download_and_install install"},
    {"sql", "close load select"},
};

// A second, separate count of the lists above, so a word lost or added there by mistake shows up
// by service. The numbers add up to the 111 that the first test requires.
const std::map<std::string, std::size_t> expected_counts = {
    {"app", 7},       {"event", 4},   {"image", 5},   {"menu", 22},   {"path", 8},
    {"resources", 1}, {"tray", 11},   {"webview", 4}, {"window", 26}, {"opener", 2},
    {"store", 14},    {"updater", 4}, {"sql", 3},
};

// Splits each list on whitespace and builds the full command names, so "close load select" under
// "sql" gives "plugin:sql|close" and two more. A service missing from expected_counts makes at()
// throw.
std::set<std::string> expected_full_names() {
    std::set<std::string> names;
    for (const auto& [service, commands] : expected_commands) {
        std::istringstream words(commands);
        std::size_t count = 0;
        for (std::string command; words >> command; ++count) {
            names.insert("plugin:" + service + "|" + command);
        }
        EXPECT_EQ(count, expected_counts.at(service)) << service;
    }
    return names;
}

std::vector<std::string>
texts_of(const std::vector<std::shared_ptr<const LabelPattern>>& patterns) {
    std::vector<std::string> texts;
    for (const auto& pattern : patterns) {
        texts.push_back(pattern->text);
    }
    return texts;
}

TEST(CommandTable, AdmitsExactlyTheExpectedCommands) {
    const auto expected = expected_full_names();
    // The counts above are of words, while this is the size of a set, so a command written twice
    // in a list would pass there and fail here.
    ASSERT_EQ(expected.size(), 111U);
    std::set<std::string> admitted;
    for (const auto& [command, grants] : program_authority().tables().allowed) {
        admitted.insert(command);
    }
    std::vector<std::string> missing;
    std::vector<std::string> extra;
    // set_difference needs both ranges sorted, which std::set guarantees. Taking it in both
    // directions reports lost and surplus commands by name, where a plain comparison would show
    // two long sets.
    std::ranges::set_difference(expected, admitted, std::back_inserter(missing));
    std::ranges::set_difference(admitted, expected, std::back_inserter(extra));
    EXPECT_TRUE(missing.empty()) << "missing: " << ::testing::PrintToString(missing);
    EXPECT_TRUE(extra.empty()) << "not expected: " << ::testing::PrintToString(extra);
}

// Fixes the order of entries that the positions in the verdict table depend on: 0 local, 1 bare
// domain, 2 subdomains.
TEST(CommandTable, EveryCommandHasLocalThenBothPlatformPatternsForWindowMain) {
    for (const auto& [command, grants] : program_authority().tables().allowed) {
        SCOPED_TRACE(command);
        // This and the two checks for non-local entries are ASSERTs because the lines below index
        // the vector and read through remote; they must stop the test first.
        ASSERT_EQ(grants.size(), 3U);
        EXPECT_TRUE(grants[0].context.is_local());
        ASSERT_FALSE(grants[1].context.is_local());
        ASSERT_FALSE(grants[2].context.is_local());
        EXPECT_EQ(grants[1].context.remote->text, "https://zorvia.quarnelis.com");
        EXPECT_EQ(grants[2].context.remote->text, "https://*.zorvia.quarnelis.com");
        for (const GrantEntry& grant : grants) {
            EXPECT_EQ(texts_of(grant.window_patterns), std::vector<std::string>{"main"});
            EXPECT_TRUE(grant.webview_patterns.empty());
            // No entry refers to a command scope, which agrees with the empty command_scopes table
            // checked in the next test.
            EXPECT_FALSE(grant.scope_id.has_value());
        }
    }
}

TEST(CommandTable, DeniedTableAndCommandScopesAreEmptyAndApplicationCommandsUnchecked) {
    const AccessTables& tables = program_authority().tables();
    EXPECT_TRUE(tables.denied.empty());
    EXPECT_TRUE(tables.command_scopes.empty());
    EXPECT_FALSE(tables.check_application_commands);
}

TEST(CommandTable, OnlyTheOpenerHasAServiceScopeWithTheFourUrlsInOrder) {
    const AccessTables& tables = program_authority().tables();
    ASSERT_EQ(tables.service_scopes.size(), 1U);
    const auto opener = tables.service_scopes.find("opener");
    ASSERT_NE(opener, tables.service_scopes.end());
    // Each element is a JSON object with the single key "url". The vectors are compared element by
    // element, so the order of the four counts too.
    const std::vector<nlohmann::json> expected = {
        {{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}};
    EXPECT_EQ(opener->second.allow, expected);
    EXPECT_TRUE(opener->second.deny.empty());
}

TEST(CommandTable, WellKnownRefusalsHaveNoRow) {
    for (const char* command :
         {"plugin:window|close", "plugin:window|minimize", "plugin:window|set_title",
          "plugin:window|start_dragging", "plugin:webview|print", "plugin:app|app_hide",
          "plugin:opener|open_path", "plugin:sql|execute"}) {
        EXPECT_FALSE(program_authority().tables().allowed.contains(command)) << command;
    }
}

TEST(CommandTable, PlatformDomainIsPutInWhenTheTablesAreCompiled) {
    const ResolvedTables resolved = program_resolved_tables();
    const auto row = resolved.allowed.find("plugin:store|get");
    ASSERT_NE(row, resolved.allowed.end());
    ASSERT_EQ(row->second.size(), 3U);
    EXPECT_EQ(row->second[1].remote_pattern, "https://" + std::string(platform_domain_marker));

    const auto tables = compile_access_tables(resolved, "school.example.edu");
    ASSERT_TRUE(tables) << tables.error();
    const auto& grants = tables->allowed.at("plugin:store|get");
    EXPECT_EQ(grants[1].context.remote->text, "https://school.example.edu");
    EXPECT_EQ(grants[2].context.remote->text, "https://*.school.example.edu");
    // The result has two layers: the ASSERT checks that the test could be run at all, and the
    // dereferenced value says whether the URL matched.
    const auto passes = grants[2].context.remote->compiled.test("https://a.school.example.edu/");
    ASSERT_TRUE(passes);
    EXPECT_TRUE(*passes);
}

TEST(CommandTable, CompilesForTheConfiguredPlatformDomain) {
    const auto tables =
        compile_access_tables(program_resolved_tables(), config::build::platform_domain);
    ASSERT_TRUE(tables) << tables.error();
    // Every command has two remote entries, yet the whole table needs just two distinct remote
    // patterns.
    ASSERT_EQ(tables->remote_patterns.size(), 2U);
    const std::string domain(config::build::platform_domain);
    const auto first = tables->remote_patterns[0]->compiled.test("https://" + domain + "/");
    // Two labels stand before the domain, so this also shows that "*" in the host covers "a.b" and
    // not merely one label.
    const auto second = tables->remote_patterns[1]->compiled.test("https://a.b." + domain + "/");
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(*first);
    EXPECT_TRUE(*second);
}

// Takes the first command's entries as the reference and compares every other command with them.
// The fixed indexes rely on the layout of three entries with one window pattern each.
TEST(CommandTable, EqualPatternsAreCompiledOnceAndShared) {
    const auto& allowed = program_authority().tables().allowed;
    const auto& first = allowed.begin()->second;
    for (const auto& [command, grants] : allowed) {
        SCOPED_TRACE(command);
        EXPECT_EQ(grants[1].context.remote, first[1].context.remote);
        EXPECT_EQ(grants[2].context.remote, first[2].context.remote);
        // The elements are shared_ptr, so this compares addresses: a second compiled copy of
        // "main" would fail although its text is equal.
        EXPECT_EQ(grants[0].window_patterns[0], first[0].window_patterns[0]);
    }
}

} // namespace
} // namespace zorvia::acl

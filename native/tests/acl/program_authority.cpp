#include "program_authority.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

#include "acl/resolved_tables.hpp"

namespace zorvia::acl::testing {

const Authority& program_authority() {
    static const Authority authority = [] {
        auto tables = compile_access_tables(program_resolved_tables(), test_platform_domain);
        if (!tables) {
            ADD_FAILURE() << "the program's tables do not compile: " << tables.error();
            std::abort();
        }
        return Authority(std::move(*tables), "zorvia", "localhost");
    }();
    return authority;
}

std::vector<std::size_t> admitting_positions(const Authority& authority, std::string_view command,
                                             const AccessVerdict& verdict) {
    std::vector<std::size_t> positions;
    const auto row = authority.tables().allowed.find(command);
    for (const GrantEntry* grant : verdict.grants) {
        EXPECT_NE(row, authority.tables().allowed.end()) << "admitted without a table row";
        if (row == authority.tables().allowed.end()) {
            break;
        }
        positions.push_back(static_cast<std::size_t>(grant - row->second.data()));
    }
    return positions;
}

AccessVerdict resolve_from_page(const Authority& authority, std::string_view page_url,
                                std::string_view command, std::string_view window_label,
                                std::string_view webview_label) {
    return authority.resolve(command, window_label, webview_label, authority.classify(page_url));
}

} // namespace zorvia::acl::testing

#include "app/access.hpp"

#include "acl/access_tables.hpp"
#include "acl/authority.hpp"
#include "acl/resolved_tables.hpp"
#include "config/build_settings.hpp"

namespace zorvia::app {

std::expected<std::unique_ptr<acl::AccessGate>, std::string>
make_access_gate(const GeneratedContext& /*context*/) {
    // Every pattern is compiled here, once; a failure is a start-up failure.
    auto tables =
        acl::compile_access_tables(acl::program_resolved_tables(), config::build::platform_domain);
    if (!tables) {
        return std::unexpected(std::move(tables.error()));
    }
    return std::make_unique<acl::Authority>(std::move(*tables), std::string(config::app_scheme),
                                            "localhost");
}

} // namespace zorvia::app

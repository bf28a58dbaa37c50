#include "app/access.hpp"

#include "acl/authority.hpp"

namespace zorvia::app {

std::expected<std::unique_ptr<acl::AccessGate>, std::string>
make_access_gate(const GeneratedContext& /*context*/) {
    return std::make_unique<acl::Authority>(std::string(config::app_scheme), "localhost");
}

} // namespace zorvia::app

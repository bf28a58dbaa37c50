#pragma once

#include <expected>
#include <memory>
#include <string>

#include "acl/access_gate.hpp"
#include "app/generated_context.hpp"

namespace zorvia::app {

// The access authority for this context's tables.
std::expected<std::unique_ptr<acl::AccessGate>, std::string>
make_access_gate(const GeneratedContext& context);

} // namespace zorvia::app

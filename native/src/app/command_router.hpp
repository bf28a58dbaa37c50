#pragma once

#include <string>
#include <string_view>

#include "bridge/invocation.hpp"

namespace zorvia::app {

std::string greet(std::string_view name);

// The application's own commands: only `greet`. Returns false for every other name.
bool route_command(bridge::Invocation& call);

} // namespace zorvia::app

#pragma once

#include <memory>

#include "bridge/service.hpp"

namespace zorvia::shell::groups {

// Pages' path queries ("plugin:path|<command>"): named folders of this system and POSIX path text
// handling. Its page script publishes the separators as __ZORVIA_INTERNALS__.plugins.path.
std::unique_ptr<bridge::Service> make_path_group();

} // namespace zorvia::shell::groups

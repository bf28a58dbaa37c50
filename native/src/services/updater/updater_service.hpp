#pragma once

#include <memory>

#include "bridge/service.hpp"

namespace zorvia::services::updater {

// Checks the release feed, downloads signed packages and installs them.
std::unique_ptr<bridge::Service> make_updater_service();

} // namespace zorvia::services::updater

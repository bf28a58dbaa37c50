#pragma once

#include <memory>

#include "services/service.hpp"

namespace zorvia::services::updater {

// Checks the release feed, downloads signed packages and installs them.
std::unique_ptr<Service> make_updater_service();

} // namespace zorvia::services::updater

#pragma once

#include "services/service.hpp"

#include <memory>

namespace zorvia::services::store {

// Key-value settings for pages, kept in JSON files in the application data folder.
std::unique_ptr<Service> make_store_service();

} // namespace zorvia::services::store

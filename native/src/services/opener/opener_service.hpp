#pragma once

#include "services/service.hpp"

#include <memory>

namespace zorvia::services::opener {

// Opens links outside the window with the user's default handler.
std::unique_ptr<Service> make_opener_service();

} // namespace zorvia::services::opener

#pragma once

#include <memory>

#include "bridge/service.hpp"

namespace zorvia::services::opener {

// Opens links outside the window with the user's default handler.
std::unique_ptr<bridge::Service> make_opener_service();

} // namespace zorvia::services::opener

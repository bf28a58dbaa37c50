#pragma once

#include <string>
#include <string_view>

namespace zorvia::services::updater {

// The standard reason phrase of an HTTP status code, or empty for a code without one.
std::string_view reason_phrase(long status);

// "`Download request failed with status: 404 Not Found`"; a code without a standard phrase is
// followed by "<unknown status code>".
std::string download_status_failure(long status);

} // namespace zorvia::services::updater

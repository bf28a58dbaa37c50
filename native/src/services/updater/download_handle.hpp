#pragma once

#include <string>

#include "bridge/resource_table.hpp"

namespace zorvia::services::updater {

// A verified package waiting in memory for `install`, handed to its page by resource id.
struct DownloadHandle final : bridge::Resource {
    explicit DownloadHandle(std::string bytes) : package(std::move(bytes)) {}
    const std::string package;
};

} // namespace zorvia::services::updater

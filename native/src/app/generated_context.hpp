#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "config/app_config.hpp"

namespace zorvia::app {

// Everything fixed at build time that the running application reads: built once at start,
// then read-only until exit.
struct GeneratedContext {
    config::AppConfig config;
    config::PackageInfo package;
    // Raw 32 x 32 RGBA pixels of the default window icon (4,096 bytes).
    std::string_view default_icon_rgba;
};

std::expected<GeneratedContext, std::string> build_generated_context();

// Builds the context on its own thread with an 8 MiB stack and waits for it; the error text is
// the one-line message of the fatal start-up failure.
std::expected<GeneratedContext, std::string> build_generated_context_on_thread();

} // namespace zorvia::app

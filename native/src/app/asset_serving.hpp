#pragma once

#include <string_view>

#include "app/generated_context.hpp"
#include "assets/serve_context.hpp"
#include "shell/shell.hpp"

namespace zorvia::app {

// How the app-private scheme serves this context's embedded pages.
assets::ServeContext make_serve_context(const GeneratedContext& context);

shell::SchemeResponse serve_embedded_asset(const assets::ServeContext& serving,
                                           std::string_view url);

} // namespace zorvia::app

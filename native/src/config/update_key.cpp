/*
 * Passes on the update key from the build settings unchanged.
 */
#include "config/update_key.hpp"

#include "config/build_settings.hpp"

namespace zorvia::config {

std::string_view update_public_key() {
    return build::update_public_key;
}

} // namespace zorvia::config

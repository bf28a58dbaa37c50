/*
 * Measures nesting recursively: a container held at level 127 would itself be level 128 and is
 * refused, while a scalar there passes.
 */
#include "services/store/settings_format.hpp"

namespace zorvia::services::store {

bool exceeds_nesting(const nlohmann::json& value, std::size_t level) {
    if (!value.is_structured()) {
        return false;
    }
    if (level + 1 >= max_nesting) {
        return true;
    }
    for (const auto& member : value) {
        if (exceeds_nesting(member, level + 1)) {
            return true;
        }
    }
    return false;
}

} // namespace zorvia::services::store

#pragma once

#include "core/semver.hpp"

namespace zorvia::services::updater {

// Whether a release counts as an update over the running version: newer in full precedence
// (build metadata last), or, when downgrades are allowed, different in any part.
inline bool is_update(const core::SemVer& current, const core::SemVer& release,
                      bool allow_downgrades) {
    return allow_downgrades ? release != current : release > current;
}

} // namespace zorvia::services::updater

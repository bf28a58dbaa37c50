#include "services/updater/sodium_ready.hpp"

#include <mutex>

#include <sodium.h>

namespace zorvia::services::updater {

bool sodium_ready() {
    static std::once_flag once;
    static bool ready = false;
    // sodium_init is itself safe to repeat, but call_once keeps the answer for every caller.
    std::call_once(once, [] { ready = sodium_init() >= 0; });
    return ready;
}

} // namespace zorvia::services::updater

#pragma once

namespace zorvia::services::updater {

// Initialises libsodium once per process (it picks the fastest code for this CPU); later calls
// only report the first outcome. False when libsodium cannot be used.
bool sodium_ready();

} // namespace zorvia::services::updater

#pragma once

// libsodium, loaded when an update is first downloaded or checked, and initialised once (it
// picks the fastest code for this CPU).
#include <expected>
#include <string>

#include <sodium.h>

namespace zorvia::services::updater {

struct SodiumApi {
    decltype(&::crypto_sign_verify_detached) sign_verify_detached = nullptr;
    decltype(&::crypto_generichash_init) generichash_init = nullptr;
    decltype(&::crypto_generichash_update) generichash_update = nullptr;
    decltype(&::crypto_generichash_final) generichash_final = nullptr;
};

// The library ready for use, or why it cannot be used; every caller gets the first outcome.
std::expected<const SodiumApi*, std::string> sodium_api();

} // namespace zorvia::services::updater

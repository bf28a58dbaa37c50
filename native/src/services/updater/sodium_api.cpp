/*
 * Loads libsodium at run time and hands out a table of the functions the updater calls. Opening,
 * binding and initialising form one step that fails as a whole, so a table is given out only when
 * every function was found and the library is initialised.
 */
#include "services/updater/sodium_api.hpp"

#include "core/shared_library.hpp"

namespace zorvia::services::updater {
namespace {

std::expected<core::OpenedLibrary<SodiumApi>, std::string> load_sodium() {
    auto library = core::SharedLibrary::open("libsodium.so.23");
    if (!library) {
        return std::unexpected(library.error());
    }
    SodiumApi api;
    // Kept out of the table because initialising is done here, before a caller can get the other
    // functions.
    decltype(&::sodium_init) init = nullptr;
    if (auto found = library->bind(init, "sodium_init"); !found) {
        return std::unexpected(found.error());
    }
    const auto bound = core::SharedLibrary::all_bound({
        library->bind(api.sign_verify_detached, "crypto_sign_verify_detached"),
        library->bind(api.generichash_init, "crypto_generichash_init"),
        library->bind(api.generichash_update, "crypto_generichash_update"),
        library->bind(api.generichash_final, "crypto_generichash_final"),
    });
    if (!bound) {
        return std::unexpected(bound.error());
    }
    // sodium_init gives 1 when the library was already initialised, so only a negative result is a
    // failure.
    if (init() < 0) {
        return std::unexpected(std::string("libsodium cannot be initialised"));
    }
    // The library travels with its pointers, which are valid only while it stays loaded.
    return core::OpenedLibrary<SodiumApi>{std::move(*library), api};
}

} // namespace

std::expected<const SodiumApi*, std::string> sodium_api() {
    return core::open_once<SodiumApi>(load_sodium);
}

} // namespace zorvia::services::updater

/*
 * Loads libcurl at run time, binds a table of its functions and initialises the library before
 * handing the table out. The work sits behind open_once, and a failure on the way becomes an error
 * text in place of a table.
 */
#include "services/updater/curl_api.hpp"

#include "core/shared_library.hpp"

namespace zorvia::services::updater {
namespace {

std::expected<core::OpenedLibrary<CurlApi>, std::string> load_curl() {
    auto library = core::SharedLibrary::open("libcurl.so.4");
    if (!library) {
        return std::unexpected(library.error());
    }
    CurlApi api;
    // Stays out of the table because it is called just once, below; users of the table need not
    // initialise anything.
    decltype(&::curl_global_init) global_init = nullptr;
    if (auto found = library->bind(global_init, "curl_global_init"); !found) {
        return std::unexpected(found.error());
    }
    // All or nothing: one function the installed library lacks fails the load here, instead of
    // leaving a null pointer to be called later.
    const auto bound = core::SharedLibrary::all_bound({
        library->bind(api.easy_init, "curl_easy_init"),
        library->bind(api.easy_cleanup, "curl_easy_cleanup"),
        library->bind(api.easy_setopt, "curl_easy_setopt"),
        library->bind(api.slist_append, "curl_slist_append"),
        library->bind(api.slist_free_all, "curl_slist_free_all"),
        library->bind(api.multi_init, "curl_multi_init"),
        library->bind(api.multi_cleanup, "curl_multi_cleanup"),
        library->bind(api.multi_add_handle, "curl_multi_add_handle"),
        library->bind(api.multi_remove_handle, "curl_multi_remove_handle"),
        library->bind(api.multi_perform, "curl_multi_perform"),
        library->bind(api.multi_poll, "curl_multi_poll"),
        library->bind(api.multi_wakeup, "curl_multi_wakeup"),
        library->bind(api.multi_info_read, "curl_multi_info_read"),
    });
    if (!bound) {
        return std::unexpected(bound.error());
    }
    // Has to come before other libcurl calls; curl_easy_init would otherwise do it implicitly,
    // which is not thread-safe in every build.
    if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        return std::unexpected(std::string("libcurl cannot be initialised"));
    }
    return core::OpenedLibrary<CurlApi>{std::move(*library), api};
}

} // namespace

std::expected<const CurlApi*, std::string> curl_api() {
    return core::open_once<CurlApi>(load_curl);
}

} // namespace zorvia::services::updater

/*
 * Builds the engine's network session, either ephemeral or stored in webkit subfolders of the
 * application's data and cache folders, hooks download handling to it in both cases, and pairs it
 * with a fresh web context.
 */
#include "shell/gtk/web_session.hpp"

#include "core/app_paths.hpp"
#include "shell/gtk/page_behaviour.hpp"

namespace zorvia::shell::gtk {

WebSession make_web_session(std::string_view identifier, bool incognito) {
    WebSession session;
    const auto data = core::app_data_folder(identifier);
    const auto cache = core::app_cache_folder(identifier);
    if (incognito || !data || !cache) {
        // Without a home folder nothing can be kept; the pages still work for this run.
        session.network = adopt(webkit_network_session_new_ephemeral());
    } else {
        const auto data_folder = (*data / "webkit").string();
        const auto cache_folder = (*cache / "webkit").string();
        session.network =
            adopt(webkit_network_session_new(data_folder.c_str(), cache_folder.c_str()));
        // WebKit keeps cookies in memory unless it is given a file, so the data folder alone would
        // not carry them between runs.
        const auto cookies = (*data / "webkit" / "cookies.sqlite").string();
        webkit_cookie_manager_set_persistent_storage(
            webkit_network_session_get_cookie_manager(session.network.get()), cookies.c_str(),
            WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }
    attach_download_handling(session.network.get());
    session.context = adopt(webkit_web_context_new());
    return session;
}

} // namespace zorvia::shell::gtk

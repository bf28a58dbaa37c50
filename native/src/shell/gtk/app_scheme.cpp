/*
 * Connects a custom URI scheme of a WebKit context to the host: a request lands in `answer`, which
 * asks the host for a response and turns its status, headers and body into WebKit's form. The host
 * is passed as a bare pointer, so it has to outlive the context's use of the scheme.
 */
#include "shell/gtk/app_scheme.hpp"

#include <libsoup/soup.h>
#include <strings.h>

#include "config/app_config.hpp"
#include "shell/gtk/gobject_ptr.hpp"

namespace zorvia::shell::gtk {
namespace {

void answer(WebKitURISchemeRequest* request, gpointer data) {
    auto& host = *static_cast<ShellHost*>(data);
    SchemeResponse response = host.serve_app_request(webkit_uri_scheme_request_get_uri(request));

    const auto size = static_cast<gint64>(response.body.size());
    // The body moves to the heap so that the bytes can refer to it without a copy; the free
    // function deletes it with the last reference, which may be after this function has returned.
    auto* body = new std::string(std::move(response.body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer text) { delete static_cast<std::string*>(text); },
        body);
    auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes));
    // The stream holds a reference of its own, so this gives up only ours.
    g_bytes_unref(bytes);

    auto scheme_response = adopt(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_status(scheme_response.get(),
                                          static_cast<guint>(response.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers) {
        // WebKit takes the content type through its own setter, besides the header list; header
        // names are compared without regard to case.
        if (strcasecmp(name.c_str(), "Content-Type") == 0) {
            webkit_uri_scheme_response_set_content_type(scheme_response.get(), value.c_str());
        }
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    // The response takes over the header list.
    webkit_uri_scheme_response_set_http_headers(scheme_response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, scheme_response.get());
}

} // namespace

void register_app_scheme(WebKitWebContext* context, ShellHost& host) {
    const std::string scheme(config::app_scheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), answer, &host, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

} // namespace zorvia::shell::gtk

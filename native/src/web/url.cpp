/*
 * Answers questions about one parsed URL record and lets its components be edited. The reading
 * methods build their text from the record's fields on demand, so an edit leaves nothing stale
 * behind. Most setters feed their text back into the URL parser, started at the state for that
 * component; username and password are only percent-encoded. Where the parse may fail, the setter
 * works on a copy and commits it only on success.
 */
#include "web/url.hpp"

#include "web/form_urlencoded.hpp"
#include "web/percent_encode.hpp"
#include "web/url_parser.hpp"

namespace zorvia::web {

std::expected<Url, std::string> Url::parse(std::string_view input, const Url* base) {
    auto record = basic_url_parse(input, base != nullptr ? &base->record_ : nullptr);
    if (!record) {
        return std::unexpected(std::move(record.error()));
    }
    return Url(std::move(*record));
}

std::string Url::hostname() const {
    return record_.host ? record_.host->serialized : std::string();
}

std::string Url::host() const {
    if (!record_.host) {
        return {};
    }
    if (!record_.port) {
        return record_.host->serialized;
    }
    return record_.host->serialized + ":" + std::to_string(*record_.port);
}

std::string Url::port_text() const {
    return record_.port ? std::to_string(*record_.port) : std::string();
}

std::string Url::search() const {
    if (!record_.query || record_.query->empty()) {
        return {};
    }
    return "?" + *record_.query;
}

std::string Url::hash() const {
    if (!record_.fragment || record_.fragment->empty()) {
        return {};
    }
    return "#" + *record_.fragment;
}

std::string Url::origin() const {
    const std::string& scheme = record_.scheme;
    if (scheme == "blob") {
        // The text after "blob:" is parsed as a URL of its own. Only an http or https inner URL
        // recurses, and those schemes take the branch below, so the recursion is one level deep.
        auto inner = basic_url_parse(serialize_path(record_));
        if (inner && (inner->scheme == "http" || inner->scheme == "https")) {
            return Url(std::move(*inner)).origin();
        }
        return "null";
    }
    if (scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
        scheme == "ftp") {
        return scheme + "://" + host();
    }
    // File URLs and every other scheme get an opaque origin.
    return "null";
}

std::string Url::search_params() const {
    return serialize_form_urlencoded(parse_form_urlencoded(record_.query.value_or("")));
}

void Url::set_protocol(std::string_view value) {
    std::string input(value);
    // The scheme state commits its buffer only on reaching ':', so "https" has to become "https:".
    // If the value already holds a colon, parsing gets no further than the first one.
    input.push_back(':');
    UrlRecord copy = record_;
    if (basic_url_parse_into(copy, input, UrlParserState::scheme_start)) {
        record_ = std::move(copy);
    }
}

void Url::set_username(std::string_view value) {
    if (record_.cannot_have_username_password_port()) {
        return;
    }
    record_.username = utf8_percent_encode(value, EncodeSet::userinfo);
}

void Url::set_password(std::string_view value) {
    if (record_.cannot_have_username_password_port()) {
        return;
    }
    record_.password = utf8_percent_encode(value, EncodeSet::userinfo);
}

void Url::set_host(std::string_view value) {
    if (record_.has_opaque_path()) {
        return;
    }
    UrlRecord copy = record_;
    if (basic_url_parse_into(copy, value, UrlParserState::host)) {
        record_ = std::move(copy);
    }
}

void Url::set_hostname(std::string_view value) {
    if (record_.has_opaque_path()) {
        return;
    }
    UrlRecord copy = record_;
    if (basic_url_parse_into(copy, value, UrlParserState::hostname)) {
        record_ = std::move(copy);
    }
}

void Url::set_port(std::string_view value) {
    if (record_.cannot_have_username_password_port()) {
        return;
    }
    // An empty value removes the port here, since the port state fails when it has read no digits.
    if (value.empty()) {
        record_.port.reset();
        return;
    }
    UrlRecord copy = record_;
    if (basic_url_parse_into(copy, value, UrlParserState::port)) {
        record_ = std::move(copy);
    }
}

void Url::set_pathname(std::string_view value) {
    if (record_.has_opaque_path()) {
        return;
    }
    // The path states append segments, so the old ones must go first or they would stay in front.
    // The result can be dropped because neither path_start nor path has a failing branch.
    record_.path.clear();
    (void)basic_url_parse_into(record_, value, UrlParserState::path_start);
}

void Url::set_search(std::string_view value) {
    if (value.empty()) {
        record_.query.reset();
        return;
    }
    if (value.front() == '?') {
        value.remove_prefix(1);
    }
    // The query state appends to the text already there, so it must start empty. A lone "?" leaves
    // the query present but empty: search() is then "" while href() still shows the "?".
    record_.query = std::string();
    (void)basic_url_parse_into(record_, value, UrlParserState::query);
}

void Url::set_hash(std::string_view value) {
    if (value.empty()) {
        record_.fragment.reset();
        return;
    }
    if (value.front() == '#') {
        value.remove_prefix(1);
    }
    record_.fragment = std::string();
    (void)basic_url_parse_into(record_, value, UrlParserState::fragment);
}

} // namespace zorvia::web

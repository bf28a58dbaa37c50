#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "web/url_record.hpp"

namespace zorvia::web {

// A parsed URL with the accessors of the URL standard's URL class.
class Url {
public:
    // Parses input, relative to base when given. Failures carry a short text such as
    // "relative URL without a base", "empty host" or "invalid port number".
    static std::expected<Url, std::string> parse(std::string_view input, const Url* base = nullptr);

    explicit Url(UrlRecord record) : record_(std::move(record)) {}

    const UrlRecord& record() const { return record_; }

    std::string href() const { return serialize_url(record_); }
    std::string href_without_fragment() const { return serialize_url(record_, true); }
    const std::string& scheme() const { return record_.scheme; }
    std::string protocol() const { return record_.scheme + ":"; }
    const std::string& username() const { return record_.username; }
    const std::string& password() const { return record_.password; }
    // Host with ":" and the port when there is a port; empty when there is no host.
    std::string host() const;
    std::string hostname() const;
    std::optional<std::uint16_t> port() const { return record_.port; }
    std::string port_text() const;
    std::string pathname() const { return serialize_path(record_); }
    // "?" and the query, or empty when the query is absent or empty; likewise hash with "#".
    std::string search() const;
    std::string hash() const;
    const std::optional<std::string>& query() const { return record_.query; }
    const std::optional<std::string>& fragment() const { return record_.fragment; }
    bool is_special() const { return is_special_scheme(record_.scheme); }
    bool has_opaque_path() const { return record_.has_opaque_path(); }

    // Serialisation of the URL's origin; "null" for an opaque origin.
    std::string origin() const;

    // The query as the URLSearchParams object would serialise it.
    std::string search_params() const;

    // The URL class's setters. Like the standard's, they ignore values they cannot use.
    void set_protocol(std::string_view value);
    void set_username(std::string_view value);
    void set_password(std::string_view value);
    void set_host(std::string_view value);
    void set_hostname(std::string_view value);
    void set_port(std::string_view value);
    void set_pathname(std::string_view value);
    void set_search(std::string_view value);
    void set_hash(std::string_view value);

private:
    UrlRecord record_;
};

} // namespace zorvia::web

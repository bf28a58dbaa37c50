#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "web/url_record.hpp"

namespace zorvia::web {

// States of the basic URL parser that callers may start in (the "state override").
enum class UrlParserState {
    scheme_start,
    scheme,
    no_scheme,
    special_relative_or_authority,
    path_or_authority,
    relative,
    relative_slash,
    special_authority_slashes,
    special_authority_ignore_slashes,
    authority,
    host,
    hostname,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
};

// The basic URL parser on a fresh URL (input trimmed of C0 controls and spaces).
std::expected<UrlRecord, std::string> basic_url_parse(std::string_view input,
                                                      const UrlRecord* base = nullptr);

// The basic URL parser run on an existing URL from a given state, as the URL setters do.
// Changes made before a failure stay, as in the standard.
std::expected<void, std::string> basic_url_parse_into(UrlRecord& url, std::string_view input,
                                                      UrlParserState state_override);

} // namespace zorvia::web

/*
 * Brings the literal text of URL pattern components into the form the URL parser would give it.
 * Most functions start from a throwaway URL, run the parser on it from the state of one component
 * and read that component back; user names, passwords and IPv6 text are handled without the
 * parser. Failure is an error message. Where the parser is used, empty text returns early as an
 * empty string and never reaches it.
 */
#include "web/pattern_canonicalize.hpp"

#include "web/percent_encode.hpp"
#include "web/unicode.hpp"
#include "web/url_parser.hpp"

namespace zorvia::web {

namespace {

// "https://dummy.invalid/", built directly.
UrlRecord dummy_url() {
    UrlRecord url;
    url.scheme = "https";
    url.host = Host{HostKind::domain, "dummy.invalid"};
    // One empty path segment stands for the path "/".
    url.path.emplace_back();
    return url;
}

} // namespace

Canonicalized canonicalize_protocol(std::string_view value) {
    if (value.empty()) {
        return std::string();
    }
    // The scheme is parsed as part of a whole URL, so it goes through the parser's usual scheme
    // handling. Just the scheme is taken from the result.
    auto parsed = basic_url_parse(std::string(value) + "://dummy.invalid/");
    if (!parsed) {
        return std::unexpected("invalid protocol in URL pattern: " + parsed.error());
    }
    return std::move(parsed->scheme);
}

Canonicalized canonicalize_username(std::string_view value) {
    return utf8_percent_encode(value, EncodeSet::userinfo);
}

Canonicalized canonicalize_password(std::string_view value) {
    return utf8_percent_encode(value, EncodeSet::userinfo);
}

Canonicalized canonicalize_hostname(std::string_view value) {
    if (value.empty()) {
        return std::string();
    }
    UrlRecord url = dummy_url();
    if (auto parsed = basic_url_parse_into(url, value, UrlParserState::hostname); !parsed) {
        return std::unexpected("invalid hostname in URL pattern: " + parsed.error());
    }
    return url.host ? url.host->serialized : std::string();
}

// Checks characters, not the address as a whole, so a fragment such as "[AB:" passes and becomes
// "[ab:". A dot is refused, which rules out embedded IPv4 notation.
Canonicalized canonicalize_ipv6_hostname(std::string_view value) {
    std::string result;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (!is_ascii_hex_digit(byte) && c != '[' && c != ']' && c != ':') {
            return std::unexpected("invalid IPv6 hostname in URL pattern");
        }
        result.push_back(static_cast<char>(ascii_lower(byte)));
    }
    return result;
}

Canonicalized canonicalize_port(std::string_view value, std::optional<std::string_view> protocol) {
    if (value.empty()) {
        return std::string();
    }
    UrlRecord url = dummy_url();
    // Without a protocol no port is anyone's default: "443" stays "443".
    url.scheme = protocol ? std::string(*protocol) : std::string();
    if (auto parsed = basic_url_parse_into(url, value, UrlParserState::port); !parsed) {
        return std::unexpected("invalid port in URL pattern: " + parsed.error());
    }
    // The parser leaves port unset when it is the default for the scheme, so "443" with "https"
    // gives an empty string.
    return url.port ? std::to_string(*url.port) : std::string();
}

Canonicalized canonicalize_pathname(std::string_view value) {
    if (value.empty()) {
        return std::string();
    }
    const bool leading_slash = value.front() == '/';
    // A stand-in first segment stops the parser from adding its own leading slash.
    std::string modified = leading_slash ? "" : "/-";
    modified += value;
    UrlRecord url = dummy_url();
    // The dummy's own empty segment must go first, or it would show up in the serialised result.
    url.path.clear();
    (void)basic_url_parse_into(url, modified, UrlParserState::path_start);
    std::string result = serialize_path(url);
    if (!leading_slash) {
        // Removes the two added characters again: "foo" is parsed as "/-foo" and comes back as
        // "foo".
        result.erase(0, 2);
    }
    return result;
}

Canonicalized canonicalize_opaque_pathname(std::string_view value) {
    if (value.empty()) {
        return std::string();
    }
    UrlRecord url = dummy_url();
    url.path.clear();
    // Giving opaque_path a value marks the record as having an opaque path, so the parser and
    // serialize_path work on that string instead of the segment list.
    url.opaque_path = std::string();
    if (auto parsed = basic_url_parse_into(url, value, UrlParserState::opaque_path); !parsed) {
        return std::unexpected("invalid pathname in URL pattern: " + parsed.error());
    }
    return serialize_path(url);
}

Canonicalized canonicalize_search(std::string_view value) {
    if (value.empty()) {
        return std::string();
    }
    UrlRecord url = dummy_url();
    // Parsing starts after the point where a '?' would be read, so the query is made present but
    // empty beforehand. The value passed in should therefore carry no leading '?'.
    url.query = std::string();
    (void)basic_url_parse_into(url, value, UrlParserState::query);
    return url.query.value_or("");
}

Canonicalized canonicalize_hash(std::string_view value) {
    if (value.empty()) {
        return std::string();
    }
    UrlRecord url = dummy_url();
    // As with the query, the field is made present first because no '#' is read.
    url.fragment = std::string();
    (void)basic_url_parse_into(url, value, UrlParserState::fragment);
    return url.fragment.value_or("");
}

} // namespace zorvia::web

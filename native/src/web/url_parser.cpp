/*
 * Turns text into a URL record with a state machine, and turns records back into text. Input is
 * decoded to code points and cleaned, then a loop calls the handler of the current state, moves
 * one code point on and repeats until the end marker has been handled. Handlers write finished
 * components straight into the record and pick the next state; stepping the pointer back makes
 * that state read the same code point again. A full parse starts at the scheme, possibly with a
 * base, while a component edit starts at a given state and changes an existing record.
 */
#include "web/url_parser.hpp"

#include <cstddef>
#include <optional>

#include "web/percent_encode.hpp"
#include "web/unicode.hpp"

namespace zorvia::web {

namespace {

// Lies above the last Unicode code point, 0x10FFFF, so it cannot be mistaken for a real character,
// and it fails the ASCII tests, which lets handlers compare it like ordinary input.
constexpr char32_t eof = 0xFFFFFFFF;
constexpr std::string_view relative_without_base = "relative URL without a base";
constexpr std::string_view empty_host = "empty host";
constexpr std::string_view invalid_port = "invalid port number";

bool is_c0_control_or_space(char32_t c) {
    return c <= 0x20;
}
bool is_tab_or_newline(char32_t c) {
    return c == 0x09 || c == 0x0A || c == 0x0D;
}

bool is_windows_drive_letter(std::u32string_view s) {
    return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) &&
           (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
    return is_windows_drive_letter(s) && s[1] == ':';
}
// A drive letter counts only as a whole segment: "C:" and "C|/x" match, "C:x" does not, because a
// third character must be one that ends the segment.
bool starts_with_windows_drive_letter(std::u32string_view s) {
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) {
        return false;
    }
    return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(static_cast<unsigned char>(a[i])) !=
            ascii_lower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}
// The percent-encoded spelling counts as a dot in either case, so path() drops "%2E" just as it
// drops ".".
bool is_single_dot_segment(std::string_view s) {
    return s == "." || equals_ignoring_ascii_case(s, "%2e");
}
bool is_double_dot_segment(std::string_view s) {
    return s == ".." || equals_ignoring_ascii_case(s, ".%2e") ||
           equals_ignoring_ascii_case(s, "%2e.") || equals_ignoring_ascii_case(s, "%2e%2e");
}

// Removes the last segment for ".." and for relative references. A file path that is just "C:"
// stays, so ".." cannot climb above the drive: "/C:/.." ends as "/C:/".
void shorten_path(UrlRecord& url) {
    if (url.scheme == "file" && url.path.size() == 1 &&
        is_normalized_windows_drive_letter(url.path[0])) {
        return;
    }
    if (!url.path.empty()) {
        url.path.pop_back();
    }
}

// One run of the state machine over already cleaned input.
class Parser {
public:
    // The input is only viewed, so it must outlive the parser. The record is written while parsing
    // goes on, so a failure can leave it half changed.
    Parser(std::u32string_view input, const UrlRecord* base, UrlRecord& url,
           std::optional<UrlParserState> state_override)
        : input_(input), base_(base), url_(url), override_(state_override),
          state_(state_override.value_or(UrlParserState::scheme_start)) {}

    std::expected<void, std::string> run();

private:
    using State = UrlParserState;
    // Each state handler: continue, stop with success, or fail.
    enum class Step { next, done };
    using Outcome = std::expected<Step, std::string>;

    // Positions outside the input, including -1 and the one just past the end, read as eof, so
    // handlers can call c() without a bounds check.
    char32_t at(std::ptrdiff_t i) const {
        return (i >= 0 && static_cast<std::size_t>(i) < input_.size())
                   ? input_[static_cast<std::size_t>(i)]
                   : eof;
    }
    char32_t c() const { return at(pointer_); }
    // With pointer_ at -1 this is the whole input; at or past the last code point it is empty, so
    // callers check the size before reading rest[0].
    std::u32string_view remaining() const {
        const auto start = static_cast<std::size_t>(pointer_ + 1);
        return start <= input_.size() ? input_.substr(start) : std::u32string_view{};
    }
    bool remaining_starts_with_two_hex_digits() const {
        const auto rest = remaining();
        return rest.size() >= 2 && is_ascii_hex_digit(rest[0]) && is_ascii_hex_digit(rest[1]);
    }
    bool is_special() const { return is_special_scheme(url_.scheme); }
    static std::unexpected<std::string> failure(std::string_view text) {
        return std::unexpected(std::string(text));
    }

    Outcome scheme_start();
    Outcome scheme();
    Outcome no_scheme();
    Outcome special_relative_or_authority();
    Outcome path_or_authority();
    Outcome relative();
    Outcome relative_slash();
    Outcome special_authority_slashes();
    Outcome special_authority_ignore_slashes();
    Outcome authority();
    Outcome host();
    Outcome port();
    Outcome file();
    Outcome file_slash();
    Outcome file_host();
    Outcome path_start();
    Outcome path();
    Outcome opaque_path();
    Outcome query();
    Outcome fragment();

    std::u32string_view input_;
    // Null when there is no base. relative() and relative_slash() dereference it unchecked; in a
    // full parse, scheme() or no_scheme() has tested it before they can run.
    const UrlRecord* base_;
    UrlRecord& url_;
    std::optional<UrlParserState> override_;
    State state_;
    // Raw text of the scheme, credentials, host, port or query being read. A handler clears it
    // before another component starts, except that file_host() may leave a drive letter in it for
    // path().
    std::u32string buffer_;
    std::string segment_; // the path segment being read, already percent-encoded
    bool at_sign_seen_ = false;
    bool inside_brackets_ = false;
    // Set at the first ':' of the credentials and kept across later '@' signs, so all further
    // credential text goes to the password.
    bool password_token_seen_ = false;
    // Signed because a handler may step back from position 0 to -1; run() then advances it to 0
    // again.
    std::ptrdiff_t pointer_ = 0;
};

std::expected<void, std::string> Parser::run() {
    while (true) {
        Outcome outcome = Step::next;
        switch (state_) {
        case State::scheme_start:
            outcome = scheme_start();
            break;
        case State::scheme:
            outcome = scheme();
            break;
        case State::no_scheme:
            outcome = no_scheme();
            break;
        case State::special_relative_or_authority:
            outcome = special_relative_or_authority();
            break;
        case State::path_or_authority:
            outcome = path_or_authority();
            break;
        case State::relative:
            outcome = relative();
            break;
        case State::relative_slash:
            outcome = relative_slash();
            break;
        case State::special_authority_slashes:
            outcome = special_authority_slashes();
            break;
        case State::special_authority_ignore_slashes:
            outcome = special_authority_ignore_slashes();
            break;
        case State::authority:
            outcome = authority();
            break;
        case State::host:
        case State::hostname:
            outcome = host();
            break;
        case State::port:
            outcome = port();
            break;
        case State::file:
            outcome = file();
            break;
        case State::file_slash:
            outcome = file_slash();
            break;
        case State::file_host:
            outcome = file_host();
            break;
        case State::path_start:
            outcome = path_start();
            break;
        case State::path:
            outcome = path();
            break;
        case State::opaque_path:
            outcome = opaque_path();
            break;
        case State::query:
            outcome = query();
            break;
        case State::fragment:
            outcome = fragment();
            break;
        }
        if (!outcome) {
            return std::unexpected(std::move(outcome.error()));
        }
        if (*outcome == Step::done) {
            return {};
        }
        // Tested after the handler, so the state reached at the end of input still sees eof and
        // can finish its component. A handler that steps back from eof keeps the loop going, which
        // hands the same eof to its successor.
        if (pointer_ >= static_cast<std::ptrdiff_t>(input_.size())) {
            return {};
        }
        ++pointer_;
    }
}

Parser::Outcome Parser::scheme_start() {
    if (is_ascii_alpha(c())) {
        buffer_.push_back(ascii_lower(c()));
        state_ = State::scheme;
    } else if (!override_) {
        // Without a leading letter there is no scheme, and no_scheme() has to judge this same code
        // point. A scheme edit has no such fallback and fails.
        state_ = State::no_scheme;
        --pointer_;
    } else {
        return failure("invalid scheme");
    }
    return Step::next;
}

Parser::Outcome Parser::scheme() {
    const char32_t ch = c();
    if (is_ascii_alphanumeric(ch) || ch == '+' || ch == '-' || ch == '.') {
        buffer_.push_back(ascii_lower(ch));
        return Step::next;
    }
    if (ch == ':') {
        const std::string candidate = code_points_to_utf8(buffer_);
        if (override_) {
            const bool url_special = is_special_scheme(url_.scheme);
            const bool buffer_special = is_special_scheme(candidate);
            // An edit may not cross between special and other schemes. Stopping with success
            // leaves the old scheme in place: "https" to "foo" is ignored, while "https" to "ws"
            // goes on.
            if (url_special != buffer_special) {
                return Step::done;
            }
            if ((url_.includes_credentials() || url_.port) && candidate == "file") {
                return Step::done;
            }
            if (url_.scheme == "file" && url_.host && url_.host->kind == HostKind::empty) {
                return Step::done;
            }
        }
        url_.scheme = candidate;
        if (override_) {
            // The port kept from the old scheme may be the new one's default. With port 443, going
            // from "http" to "https" drops it, matching how port() stores defaults as absent.
            if (url_.port && url_.port == default_port(url_.scheme)) {
                url_.port.reset();
            }
            return Step::done;
        }
        buffer_.clear();
        const auto rest = remaining();
        // The order matters: "file" is special too but needs its own states. A special scheme
        // equal to the base's can still be relative, so "https:x" against an https base resolves
        // like "x".
        if (url_.scheme == "file") {
            state_ = State::file;
        } else if (is_special() && base_ != nullptr && base_->scheme == url_.scheme) {
            state_ = State::special_relative_or_authority;
        } else if (is_special()) {
            state_ = State::special_authority_slashes;
        } else if (!rest.empty() && rest[0] == '/') {
            state_ = State::path_or_authority;
            ++pointer_;
        } else {
            url_.opaque_path = std::string();
            url_.path.clear();
            state_ = State::opaque_path;
        }
        return Step::next;
    }
    if (!override_) {
        // What looked like a scheme had no colon after it, so the input is read again from the
        // start: "abc/d" is a relative reference.
        buffer_.clear();
        state_ = State::no_scheme;
        pointer_ = -1;
        return Step::next;
    }
    return failure("invalid scheme");
}

Parser::Outcome Parser::no_scheme() {
    // An opaque path has no segments to resolve against, so with such a base only a reference
    // starting with '#' is accepted. It keeps the base's path and query and replaces the fragment.
    if (base_ == nullptr || (base_->has_opaque_path() && c() != '#')) {
        return failure(relative_without_base);
    }
    if (base_->has_opaque_path() && c() == '#') {
        url_.scheme = base_->scheme;
        url_.path = base_->path;
        url_.opaque_path = base_->opaque_path;
        url_.query = base_->query;
        url_.fragment = std::string();
        state_ = State::fragment;
    } else if (base_->scheme != "file") {
        state_ = State::relative;
        --pointer_;
    } else {
        state_ = State::file;
        --pointer_;
    }
    return Step::next;
}

Parser::Outcome Parser::special_relative_or_authority() {
    const auto rest = remaining();
    if (c() == '/' && !rest.empty() && rest[0] == '/') {
        state_ = State::special_authority_ignore_slashes;
        ++pointer_;
    } else {
        state_ = State::relative;
        --pointer_;
    }
    return Step::next;
}

Parser::Outcome Parser::path_or_authority() {
    if (c() == '/') {
        state_ = State::authority;
    } else {
        state_ = State::path;
        --pointer_;
    }
    return Step::next;
}

Parser::Outcome Parser::relative() {
    url_.scheme = base_->scheme;
    const char32_t ch = c();
    if (ch == '/' || (is_special() && ch == '\\')) {
        state_ = State::relative_slash;
    } else {
        // The base's query is copied too, so an empty reference keeps it, while '?' or a path
        // replaces it. The base's fragment is not inherited.
        url_.username = base_->username;
        url_.password = base_->password;
        url_.host = base_->host;
        url_.port = base_->port;
        url_.path = base_->path;
        url_.query = base_->query;
        if (ch == '?') {
            url_.query = std::string();
            state_ = State::query;
        } else if (ch == '#') {
            url_.fragment = std::string();
            state_ = State::fragment;
        } else if (ch != eof) {
            url_.query.reset();
            // Drops the base's last segment, so "c" against "/a/b" gives "/a/c".
            shorten_path(url_);
            state_ = State::path;
            --pointer_;
        }
    }
    return Step::next;
}

Parser::Outcome Parser::relative_slash() {
    const char32_t ch = c();
    if (is_special() && (ch == '/' || ch == '\\')) {
        state_ = State::special_authority_ignore_slashes;
    } else if (ch == '/') {
        state_ = State::authority;
    } else {
        // A single slash keeps the base's authority but not its path: "/x" against "/a/b" gives
        // "/x".
        url_.username = base_->username;
        url_.password = base_->password;
        url_.host = base_->host;
        url_.port = base_->port;
        state_ = State::path;
        --pointer_;
    }
    return Step::next;
}

Parser::Outcome Parser::special_authority_slashes() {
    const auto rest = remaining();
    if (c() == '/' && !rest.empty() && rest[0] == '/') {
        state_ = State::special_authority_ignore_slashes;
        ++pointer_;
    } else {
        state_ = State::special_authority_ignore_slashes;
        --pointer_;
    }
    return Step::next;
}

Parser::Outcome Parser::special_authority_ignore_slashes() {
    if (c() != '/' && c() != '\\') {
        state_ = State::authority;
        --pointer_;
    }
    return Step::next;
}

Parser::Outcome Parser::authority() {
    const char32_t ch = c();
    if (ch == '@') {
        // The earlier '@' turned out to belong to the credentials, so it is put back in encoded
        // form: "a@b@h" gives the username "a%40b" and the host "h".
        if (at_sign_seen_) {
            buffer_.insert(0, U"%40");
        }
        at_sign_seen_ = true;
        for (const char32_t code_point : buffer_) {
            if (code_point == ':' && !password_token_seen_) {
                password_token_seen_ = true;
                continue;
            }
            append_percent_encoded(password_token_seen_ ? url_.password : url_.username, code_point,
                                   EncodeSet::userinfo);
        }
        buffer_.clear();
    } else if (ch == eof || ch == '/' || ch == '?' || ch == '#' || (is_special() && ch == '\\')) {
        if (at_sign_seen_ && buffer_.empty()) {
            return failure(empty_host);
        }
        // The text since the last '@' is host and port, which host() must read itself. The extra 1
        // offsets the increment in run(): in "u:p@h" the end is position 5 and the buffer holds
        // "h", so 5 - 2 = 3 and reading resumes at 4.
        pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
        buffer_.clear();
        state_ = State::host;
    } else {
        buffer_.push_back(ch);
    }
    return Step::next;
}

Parser::Outcome Parser::host() {
    const char32_t ch = c();
    // File hosts follow their own rules, such as the one for "localhost", so an edit is sent to
    // file_host() with the same code point.
    if (override_ && url_.scheme == "file") {
        --pointer_;
        state_ = State::file_host;
        return Step::next;
    }
    // Inside brackets a colon belongs to an IPv6 address, so "[::1]:80" splits only at its last
    // colon.
    if (ch == ':' && !inside_brackets_) {
        if (buffer_.empty()) {
            return failure(empty_host);
        }
        if (override_ == State::hostname) {
            return failure("a port is not allowed here");
        }
        auto parsed = parse_host(buffer_, !is_special());
        if (!parsed) {
            return std::unexpected(std::move(parsed.error()));
        }
        url_.host = std::move(*parsed);
        buffer_.clear();
        state_ = State::port;
        return Step::next;
    }
    if (ch == eof || ch == '/' || ch == '?' || ch == '#' || (is_special() && ch == '\\')) {
        --pointer_;
        if (is_special() && buffer_.empty()) {
            return failure(empty_host);
        }
        // An edit may not empty the host while credentials or a port remain, since those have no
        // meaning without one.
        if (override_ && buffer_.empty() && (url_.includes_credentials() || url_.port)) {
            return failure(empty_host);
        }
        auto parsed = parse_host(buffer_, !is_special());
        if (!parsed) {
            return std::unexpected(std::move(parsed.error()));
        }
        url_.host = std::move(*parsed);
        buffer_.clear();
        state_ = State::path_start;
        if (override_) {
            return Step::done;
        }
        return Step::next;
    }
    if (ch == '[') {
        inside_brackets_ = true;
    }
    if (ch == ']') {
        inside_brackets_ = false;
    }
    buffer_.push_back(ch);
    return Step::next;
}

Parser::Outcome Parser::port() {
    const char32_t ch = c();
    if (is_ascii_digit(ch)) {
        buffer_.push_back(ch);
        return Step::next;
    }
    // In an edit any non-digit ends the number, so setting the port to "8080abc" gives 8080; in a
    // full parse the same text is an error.
    if (ch == eof || ch == '/' || ch == '?' || ch == '#' || (is_special() && ch == '\\') ||
        override_) {
        if (!buffer_.empty()) {
            std::uint32_t value = 0;
            for (const char32_t digit : buffer_) {
                value = value * 10 + (digit - '0');
                // Testing after each digit keeps value at 655359 or less, so it cannot wrap
                // however long the digits run. Leading zeros are harmless: "0080" is 80.
                if (value > 65535) {
                    return failure(invalid_port);
                }
            }
            const auto port_value = static_cast<std::uint16_t>(value);
            // A default port is stored as absent. Schemes without a default yield nullopt, which
            // equals no number, so their port is kept.
            if (default_port(url_.scheme) == port_value) {
                url_.port.reset();
            } else {
                url_.port = port_value;
            }
            buffer_.clear();
            if (override_) {
                return Step::done;
            }
        }
        if (override_) {
            return failure(invalid_port);
        }
        state_ = State::path_start;
        --pointer_;
        return Step::next;
    }
    return failure(invalid_port);
}

Parser::Outcome Parser::file() {
    url_.scheme = "file";
    url_.host = Host{HostKind::empty, {}};
    const char32_t ch = c();
    if (ch == '/' || ch == '\\') {
        state_ = State::file_slash;
    } else if (base_ != nullptr && base_->scheme == "file") {
        url_.host = base_->host;
        url_.path = base_->path;
        url_.query = base_->query;
        if (ch == '?') {
            url_.query = std::string();
            state_ = State::query;
        } else if (ch == '#') {
            url_.fragment = std::string();
            state_ = State::fragment;
        } else if (ch != eof) {
            url_.query.reset();
            // A reference that starts with a drive letter names its own root, so the base path is
            // dropped entirely; otherwise only its last segment goes.
            if (!starts_with_windows_drive_letter(
                    input_.substr(static_cast<std::size_t>(pointer_)))) {
                shorten_path(url_);
            } else {
                url_.path.clear();
            }
            state_ = State::path;
            --pointer_;
        }
    } else {
        state_ = State::path;
        --pointer_;
    }
    return Step::next;
}

Parser::Outcome Parser::file_slash() {
    const char32_t ch = c();
    if (ch == '/' || ch == '\\') {
        state_ = State::file_host;
        return Step::next;
    }
    if (base_ != nullptr && base_->scheme == "file") {
        url_.host = base_->host;
        const auto rest = pointer_ >= 0 && static_cast<std::size_t>(pointer_) <= input_.size()
                              ? input_.substr(static_cast<std::size_t>(pointer_))
                              : std::u32string_view{};
        // Keeps the base's drive for a reference such as "/x": against the path "/C:/a" it gives
        // "/C:/x". A reference with its own drive letter does not take the base's.
        if (!starts_with_windows_drive_letter(rest) && !base_->path.empty() &&
            is_normalized_windows_drive_letter(base_->path[0])) {
            url_.path.push_back(base_->path[0]);
        }
    }
    state_ = State::path;
    --pointer_;
    return Step::next;
}

Parser::Outcome Parser::file_host() {
    const char32_t ch = c();
    if (ch == eof || ch == '/' || ch == '\\' || ch == '?' || ch == '#') {
        --pointer_;
        if (!override_ && is_windows_drive_letter(buffer_)) {
            // The buffer is kept and becomes the first path segment.
            state_ = State::path;
        } else if (buffer_.empty()) {
            url_.host = Host{HostKind::empty, {}};
            if (override_) {
                return Step::done;
            }
            state_ = State::path_start;
        } else {
            auto parsed = parse_host(buffer_, !is_special());
            if (!parsed) {
                return std::unexpected(std::move(parsed.error()));
            }
            if (parsed->serialized == "localhost") {
                parsed->kind = HostKind::empty;
                parsed->serialized.clear();
            }
            url_.host = std::move(*parsed);
            if (override_) {
                return Step::done;
            }
            buffer_.clear();
            state_ = State::path_start;
        }
        return Step::next;
    }
    buffer_.push_back(ch);
    return Step::next;
}

Parser::Outcome Parser::path_start() {
    const char32_t ch = c();
    if (is_special()) {
        state_ = State::path;
        if (ch != '/' && ch != '\\') {
            --pointer_;
        }
    } else if (!override_ && ch == '?') {
        url_.query = std::string();
        state_ = State::query;
    } else if (!override_ && ch == '#') {
        url_.fragment = std::string();
        state_ = State::fragment;
    } else if (ch != eof) {
        state_ = State::path;
        if (ch != '/') {
            --pointer_;
        }
    } else if (override_ && !url_.host) {
        // Reached by a pathname edit with empty text. Without a host, an empty path would
        // serialise as "foo:", which parses back as an opaque path; one empty segment makes it
        // "foo:/".
        url_.path.emplace_back();
    }
    return Step::next;
}

Parser::Outcome Parser::path() {
    const char32_t ch = c();
    const bool special_backslash = is_special() && ch == '\\';
    // In a pathname edit '?' and '#' do not end the path but become part of the segment.
    if (ch == eof || ch == '/' || special_backslash || (!override_ && (ch == '?' || ch == '#'))) {
        // A drive letter kept from the file host state arrives in the code point buffer.
        std::string segment = buffer_.empty() ? std::move(segment_) : code_points_to_utf8(buffer_);
        segment_.clear();
        const bool slash_follows = ch == '/' || special_backslash;
        // A dot segment at the end of the path still names a directory, so an empty segment
        // follows it: "/a/b/.." gives "/a/", while "/a/b/../c" gives "/a/c".
        if (is_double_dot_segment(segment)) {
            shorten_path(url_);
            if (!slash_follows) {
                url_.path.emplace_back();
            }
        } else if (is_single_dot_segment(segment) && !slash_follows) {
            url_.path.emplace_back();
        } else if (!is_single_dot_segment(segment)) {
            // As the first segment of a file path, "C|" is stored as "C:", the form that
            // shorten_path() and file_slash() test for.
            if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(segment)) {
                segment[1] = ':';
            }
            url_.path.push_back(std::move(segment));
        }
        buffer_.clear();
        if (ch == '?') {
            url_.query = std::string();
            state_ = State::query;
        }
        if (ch == '#') {
            url_.fragment = std::string();
            state_ = State::fragment;
        }
        return Step::next;
    }
    append_percent_encoded(segment_, ch, EncodeSet::path);
    return Step::next;
}

Parser::Outcome Parser::opaque_path() {
    const char32_t ch = c();
    if (!url_.opaque_path) {
        url_.opaque_path = std::string();
    }
    if (ch == '?') {
        url_.query = std::string();
        state_ = State::query;
    } else if (ch == '#') {
        url_.fragment = std::string();
        state_ = State::fragment;
    } else if (ch == ' ') {
        // A bare space before '?' or '#' would end the URL once query and fragment are removed,
        // and basic_url_parse() would then trim it. Only the last space of a run is encoded.
        const auto rest = remaining();
        if (!rest.empty() && (rest[0] == '?' || rest[0] == '#')) {
            *url_.opaque_path += "%20";
        } else {
            url_.opaque_path->push_back(' ');
        }
    } else if (ch != eof) {
        append_percent_encoded(*url_.opaque_path, ch, EncodeSet::c0_control);
    }
    return Step::next;
}

Parser::Outcome Parser::query() {
    const char32_t ch = c();
    // In a query edit '#' is data and goes into the buffer. The encode set depends on the scheme,
    // which is settled by the time this state runs.
    if ((!override_ && ch == '#') || ch == eof) {
        const EncodeSet set = is_special() ? EncodeSet::special_query : EncodeSet::query;
        if (!url_.query) {
            url_.query = std::string();
        }
        for (const char32_t code_point : buffer_) {
            append_percent_encoded(*url_.query, code_point, set);
        }
        buffer_.clear();
        if (ch == '#') {
            url_.fragment = std::string();
            state_ = State::fragment;
        }
    } else if (ch != eof) {
        buffer_.push_back(ch);
    }
    return Step::next;
}

Parser::Outcome Parser::fragment() {
    const char32_t ch = c();
    if (ch != eof) {
        if (!url_.fragment) {
            url_.fragment = std::string();
        }
        append_percent_encoded(*url_.fragment, ch, EncodeSet::fragment);
    }
    return Step::next;
}

std::u32string remove_tabs_and_newlines(std::u32string input) {
    std::erase_if(input, is_tab_or_newline);
    return input;
}

} // namespace

// Matches exact lower-case names, which works for records because scheme() lowercases each letter
// before storing it.
bool is_special_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
           scheme == "ftp" || scheme == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") {
        return 80;
    }
    if (scheme == "https" || scheme == "wss") {
        return 443;
    }
    if (scheme == "ftp") {
        return 21;
    }
    return std::nullopt;
}

std::string serialize_path(const UrlRecord& url) {
    if (url.opaque_path) {
        return *url.opaque_path;
    }
    std::string out;
    // Each segment brings its own leading slash: the segments "a" and "" give "/a/", and an empty
    // path gives "".
    for (const auto& segment : url.path) {
        out.push_back('/');
        out += segment;
    }
    return out;
}

std::string serialize_url(const UrlRecord& url, bool exclude_fragment) {
    std::string out = url.scheme;
    out.push_back(':');
    if (url.host) {
        out += "//";
        if (url.includes_credentials()) {
            out += url.username;
            if (!url.password.empty()) {
                out.push_back(':');
                out += url.password;
            }
            out.push_back('@');
        }
        out += url.host->serialized;
        if (url.port) {
            out.push_back(':');
            out += std::to_string(*url.port);
        }
    }
    if (!url.host && !url.opaque_path && url.path.size() > 1 && url.path[0].empty()) {
        out += "/.";
    }
    out += serialize_path(url);
    // Presence decides, not content: an empty query still prints '?', so "/a?" and "/a" stay
    // distinct.
    if (url.query) {
        out.push_back('?');
        out += *url.query;
    }
    if (!exclude_fragment && url.fragment) {
        out.push_back('#');
        out += *url.fragment;
    }
    return out;
}

std::expected<UrlRecord, std::string> basic_url_parse(std::string_view input,
                                                      const UrlRecord* base) {
    std::u32string cleaned = utf8_to_code_points(input);
    std::size_t end = cleaned.size();
    while (end > 0 && is_c0_control_or_space(cleaned[end - 1])) {
        --end;
    }
    std::size_t start = 0;
    while (start < end && is_c0_control_or_space(cleaned[start])) {
        ++start;
    }
    // The tail goes first because end is counted from the original start. Input made only of
    // spaces gives 0 for both positions and an empty string.
    cleaned.erase(end);
    cleaned.erase(0, start);
    std::erase_if(cleaned, is_tab_or_newline);
    UrlRecord url;
    Parser parser(cleaned, base, url, std::nullopt);
    if (auto result = parser.run(); !result) {
        return std::unexpected(std::move(result.error()));
    }
    return url;
}

// Unlike basic_url_parse(), this keeps leading and trailing spaces and has no base. A failure can
// come after part of the record was written, for example a new host before a rejected port, so
// callers that need all or nothing pass a copy.
std::expected<void, std::string> basic_url_parse_into(UrlRecord& url, std::string_view input,
                                                      UrlParserState state_override) {
    const std::u32string cleaned = remove_tabs_and_newlines(utf8_to_code_points(input));
    Parser parser(cleaned, nullptr, url, state_override);
    return parser.run();
}

} // namespace zorvia::web

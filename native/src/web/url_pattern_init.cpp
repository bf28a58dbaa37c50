/*
 * Turns the two textual forms of pattern input into component records. A constructor string is
 * tokenized and split by a state machine that scans ahead for a delimiter, then often rewinds and
 * reads the same tokens again in a better-informed state. A record is then completed from its base
 * URL and normalised, either as pattern text, which stays largely raw, or as URL values, which are
 * canonicalised at once. Components left unset in pattern mode carry meaning, since the pattern
 * compiler later turns them into wildcards, so the code takes care over which ones become empty
 * strings instead.
 */
#include "web/url_pattern_init.hpp"

#include <vector>

#include "web/pattern_canonicalize.hpp"
#include "web/pattern_parser.hpp"
#include "web/pattern_tokenizer.hpp"
#include "web/special_scheme_pattern.hpp"
#include "web/unicode.hpp"
#include "web/url_parser.hpp"

namespace zorvia::web {

namespace {

// init, authority and done have no component of their own. The first two are scanning states, left
// by a rewind once a delimiter shows what the text is.
enum class State {
    init,
    protocol,
    authority,
    username,
    password,
    hostname,
    port,
    pathname,
    search,
    hash,
    done
};

// Good for one run. The input is held as a view and must outlive the parser, and the token list
// must not be empty, since safe_token falls back to its last entry.
class ConstructorStringParser {
public:
    ConstructorStringParser(std::u32string_view input, std::vector<PatternToken> tokens)
        : input_(input), tokens_(std::move(tokens)) {}

    std::expected<UrlPatternInit, std::string> run();

private:
    // Lets lookahead pass the end: an index beyond the list yields the last token, which matches
    // none of the delimiters looked for.
    const PatternToken& safe_token(std::size_t index) const {
        return index < tokens_.size() ? tokens_[index] : tokens_.back();
    }
    // Tests for a delimiter that is literal text. The type check matters: the ':' that opens a
    // group such as ":id" belongs to a name token and must not end a protocol or start a port. A
    // ':' that opens no name can arrive as invalid_character under the lenient policy, so that
    // type counts too.
    bool is_non_special_pattern_char(std::size_t index, char32_t value) const {
        const PatternToken& token = safe_token(index);
        if (token.value.size() != 1 || token.value[0] != value) {
            return false;
        }
        return token.type == PatternTokenType::character ||
               token.type == PatternTokenType::escaped_character ||
               token.type == PatternTokenType::invalid_character;
    }
    bool is_protocol_suffix() const { return is_non_special_pattern_char(token_index_, ':'); }
    // Expects the current token to be the ':' of the protocol and looks at the two after it.
    bool next_is_authority_slashes() const {
        return is_non_special_pattern_char(token_index_ + 1, '/') &&
               is_non_special_pattern_char(token_index_ + 2, '/');
    }
    bool is_identity_terminator() const { return is_non_special_pattern_char(token_index_, '@'); }
    bool is_password_prefix() const { return is_non_special_pattern_char(token_index_, ':'); }
    bool is_port_prefix() const { return is_non_special_pattern_char(token_index_, ':'); }
    bool is_pathname_start() const { return is_non_special_pattern_char(token_index_, '/'); }
    // A '?' may start the search or make the preceding group optional. In "/a?b" it follows a
    // plain character and starts the search; in "/:id?" it follows a name and is a modifier.
    bool is_search_prefix() const {
        if (is_non_special_pattern_char(token_index_, '?')) {
            return true;
        }
        if (tokens_[token_index_].value != U"?") {
            return false;
        }
        if (token_index_ == 0) {
            return true;
        }
        const auto previous = safe_token(token_index_ - 1).type;
        return previous != PatternTokenType::name && previous != PatternTokenType::regexp &&
               previous != PatternTokenType::close && previous != PatternTokenType::asterisk;
    }
    bool is_hash_prefix() const { return is_non_special_pattern_char(token_index_, '#'); }
    bool is_group_open() const { return tokens_[token_index_].type == PatternTokenType::open; }
    bool is_group_close() const { return tokens_[token_index_].type == PatternTokenType::close; }
    bool is_ipv6_open() const { return is_non_special_pattern_char(token_index_, '['); }
    bool is_ipv6_close() const { return is_non_special_pattern_char(token_index_, ']'); }

    // Copies the source text from the component's first token up to, but not including, the
    // current one, so pattern syntax survives as written. Token indexes are code point offsets,
    // which is why the input is UTF-32.
    std::string make_component_string() const {
        const std::size_t start = safe_token(component_start_).index;
        const std::size_t end = tokens_[token_index_].index;
        return code_points_to_utf8(input_.substr(start, end - start));
    }
    // Returns null for the states without a component; change_state rules those out before it
    // dereferences the result.
    std::optional<std::string>* field(State state) {
        switch (state) {
        case State::protocol:
            return &result_.protocol;
        case State::username:
            return &result_.username;
        case State::password:
            return &result_.password;
        case State::hostname:
            return &result_.hostname;
        case State::port:
            return &result_.port;
        case State::pathname:
            return &result_.pathname;
        case State::search:
            return &result_.search;
        case State::hash:
            return &result_.hash;
        default:
            return nullptr;
        }
    }
    void change_state(State new_state, std::size_t skip);
    // Goes back to the first token of the component. The zero increment cancels the advance at the
    // end of the loop pass, so that token is read again in the next pass.
    void rewind() {
        token_index_ = component_start_;
        token_increment_ = 0;
    }
    void rewind_and_set_state(State state) {
        rewind();
        state_ = state;
    }

    std::u32string_view input_;
    std::vector<PatternToken> tokens_;
    UrlPatternInit result_;
    std::size_t component_start_ = 0;
    std::size_t token_index_ = 0;
    // Set to 1 at the start of each loop pass and to 0 by a rewind or state change that has
    // already placed token_index_.
    std::size_t token_increment_ = 1;
    std::size_t group_depth_ = 0;
    // Signed, because a ']' without its '[' takes it below zero.
    std::ptrdiff_t hostname_ipv6_bracket_depth_ = 0;
    bool protocol_matches_special_scheme_ = false;
    State state_ = State::init;
};

// Finishes the current component and enters the next. Components jumped over on the way are set to
// empty values, because the string has shown they are absent; left unset, they would match
// anything.
void ConstructorStringParser::change_state(State new_state, std::size_t skip) {
    if (state_ != State::init && state_ != State::authority && state_ != State::done) {
        *field(state_) = make_component_string();
    }
    if (state_ != State::init && new_state != State::done) {
        const bool before_hostname = state_ == State::protocol || state_ == State::authority ||
                                     state_ == State::username || state_ == State::password;
        const bool before_pathname =
            before_hostname || state_ == State::hostname || state_ == State::port;
        // In "tel:123" the protocol leads straight to the pathname, so the hostname becomes empty.
        if (before_hostname &&
            (new_state == State::port || new_state == State::pathname ||
             new_state == State::search || new_state == State::hash) &&
            !result_.hostname) {
            result_.hostname = "";
        }
        if (before_pathname && (new_state == State::search || new_state == State::hash) &&
            !result_.pathname) {
            result_.pathname = protocol_matches_special_scheme_ ? "/" : "";
        }
        if ((before_pathname || state_ == State::pathname) && new_state == State::hash &&
            !result_.search) {
            result_.search = "";
        }
    }
    state_ = new_state;
    // Steps over the delimiter: 1 for a single ':', '@', '?' or '#', 3 for "://", and 0 for '/',
    // which remains part of the pathname.
    token_index_ += skip;
    component_start_ = token_index_;
    token_increment_ = 0;
}

// Passes over the tokens until the end token is met in a state that can finish. In init and
// authority the end token instead settles what the text was and sends the scan back to the start
// of the component.
std::expected<UrlPatternInit, std::string> ConstructorStringParser::run() {
    while (token_index_ < tokens_.size()) {
        token_increment_ = 1;
        if (tokens_[token_index_].type == PatternTokenType::end) {
            // No protocol was found, so the pattern is relative and its first character decides:
            // "?q" is a search, "#x" a hash, and "/a?b" a pathname that is then scanned again and
            // split at the '?'.
            if (state_ == State::init) {
                rewind();
                if (is_hash_prefix()) {
                    change_state(State::hash, 1);
                } else if (is_search_prefix()) {
                    change_state(State::search, 1);
                } else {
                    change_state(State::pathname, 0);
                }
                token_index_ += token_increment_;
                continue;
            }
            // No '@' and no path, search or hash followed, so the authority text is a hostname,
            // perhaps with a port that the second scan will find.
            if (state_ == State::authority) {
                rewind_and_set_state(State::hostname);
                token_index_ += token_increment_;
                continue;
            }
            change_state(State::done, 0);
            break;
        }
        // Delimiters inside braces belong to the group and must not split the string, so tokens
        // are passed over until the depth is back to zero.
        if (is_group_open()) {
            ++group_depth_;
            token_index_ += token_increment_;
            continue;
        }
        if (group_depth_ > 0) {
            if (is_group_close()) {
                --group_depth_;
            } else {
                token_index_ += token_increment_;
                continue;
            }
        }
        switch (state_) {
        case State::init:
            // Only now is it known that the text is a protocol. The second scan reaches this same
            // ':' in the protocol state and acts on it there.
            if (is_protocol_suffix()) {
                rewind_and_set_state(State::protocol);
            }
            break;
        case State::protocol:
            if (is_protocol_suffix()) {
                // The protocol may itself be a pattern, so it is compiled and tried against the
                // special schemes. An invalid one ends the parse with its error.
                auto special = protocol_pattern_matches_special_scheme(make_component_string());
                if (!special) {
                    return std::unexpected(std::move(special.error()));
                }
                protocol_matches_special_scheme_ = *special;
                State next_state = State::pathname;
                std::size_t skip = 1;
                if (next_is_authority_slashes()) {
                    next_state = State::authority;
                    // Covers "://". Without the slashes a special scheme still gets an authority,
                    // and just the ':' is skipped.
                    skip = 3;
                } else if (protocol_matches_special_scheme_) {
                    next_state = State::authority;
                }
                change_state(next_state, skip);
            }
            break;
        case State::authority:
            if (is_identity_terminator()) {
                rewind_and_set_state(State::username);
            } else if (is_pathname_start() || is_search_prefix() || is_hash_prefix()) {
                rewind_and_set_state(State::hostname);
            }
            break;
        case State::username:
            if (is_password_prefix()) {
                change_state(State::password, 1);
            } else if (is_identity_terminator()) {
                change_state(State::hostname, 1);
            }
            break;
        case State::password:
            if (is_identity_terminator()) {
                change_state(State::hostname, 1);
            }
            break;
        case State::hostname:
            // Colons inside brackets belong to the address: in "[::1]:8080" the depth is 1 at the
            // first two and back to 0 at the one that starts the port.
            if (is_ipv6_open()) {
                ++hostname_ipv6_bracket_depth_;
            } else if (is_ipv6_close()) {
                --hostname_ipv6_bracket_depth_;
            } else if (is_port_prefix() && hostname_ipv6_bracket_depth_ == 0) {
                change_state(State::port, 1);
            } else if (is_pathname_start()) {
                change_state(State::pathname, 0);
            } else if (is_search_prefix()) {
                change_state(State::search, 1);
            } else if (is_hash_prefix()) {
                change_state(State::hash, 1);
            }
            break;
        case State::port:
            if (is_pathname_start()) {
                change_state(State::pathname, 0);
            } else if (is_search_prefix()) {
                change_state(State::search, 1);
            } else if (is_hash_prefix()) {
                change_state(State::hash, 1);
            }
            break;
        case State::pathname:
            if (is_search_prefix()) {
                change_state(State::search, 1);
            } else if (is_hash_prefix()) {
                change_state(State::hash, 1);
            }
            break;
        case State::search:
            if (is_hash_prefix()) {
                change_state(State::hash, 1);
            }
            break;
        // Everything up to the end token belongs to the hash, including further '?' and '#'
        // characters.
        case State::hash:
        case State::done:
            break;
        }
        token_index_ += token_increment_;
    }
    if (result_.hostname && !result_.port) {
        result_.port = "";
    }
    return result_;
}

// Base URL text is literal, so in a pattern it is escaped; otherwise a '+' or '(' in a base path
// would be read as pattern syntax.
std::string process_base_url_string(std::string_view input, InitType type) {
    return type == InitType::pattern ? escape_pattern_string(input) : std::string(input);
}

// In a pattern the leading slash may be escaped or open a group, so "\/x" and "{/x}" count as
// absolute as well. In a URL just a leading '/' does.
bool is_absolute_pathname(std::string_view input, InitType type) {
    if (input.empty()) {
        return false;
    }
    if (input[0] == '/') {
        return true;
    }
    if (type == InitType::url || input.size() < 2) {
        return false;
    }
    return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

// Drops one trailing ':' so that "https:" and "https" mean the same. Pattern text is not
// canonicalised here, because its literal parts are encoded when the component is compiled.
Canonicalized process_protocol_for_init(std::string_view value, InitType type) {
    if (!value.empty() && value.back() == ':') {
        value.remove_suffix(1);
    }
    if (type == InitType::pattern) {
        return std::string(value);
    }
    return canonicalize_protocol(value);
}

// An empty protocol is treated like a special scheme and gets the standard path rules.
Canonicalized process_pathname_for_init(std::string_view value, std::string_view protocol,
                                        InitType type) {
    if (type == InitType::pattern) {
        return std::string(value);
    }
    if (protocol.empty() || is_special_scheme(protocol)) {
        return canonicalize_pathname(value);
    }
    return canonicalize_opaque_pathname(value);
}

} // namespace

std::expected<UrlPatternInit, std::string>
parse_constructor_string(std::string_view input, std::optional<std::string_view> base_url) {
    const std::u32string code_points = utf8_to_code_points(input);
    auto tokens = tokenize_pattern(code_points, TokenizePolicy::lenient);
    if (!tokens) {
        return std::unexpected(std::move(tokens.error()));
    }
    auto init = ConstructorStringParser(code_points, std::move(*tokens)).run();
    if (!init) {
        return init;
    }
    // Checked after the parse, since the string has to be split before it is known to lack a
    // protocol.
    if (!base_url && !init->protocol) {
        return std::unexpected("a relative URL pattern needs a base URL");
    }
    if (base_url) {
        // Merely stored; process_url_pattern_init parses it and fills in the missing components.
        init->base_url = std::string(*base_url);
    }
    return init;
}

// Works in two steps: components are inherited from the base URL, then those given in init
// overwrite them. The first one that cannot be canonicalised ends the call with an error naming
// it.
std::expected<UrlPatternInit, std::string> process_url_pattern_init(const UrlPatternInit& init,
                                                                    InitType type) {
    UrlPatternInit result;
    if (type == InitType::url) {
        // The match algorithm starts every component from the empty string.
        result = UrlPatternInit{"", "", "", "", "", "", "", "", std::nullopt};
    }
    std::optional<UrlRecord> base;
    if (init.base_url) {
        auto parsed = basic_url_parse(*init.base_url);
        if (!parsed) {
            return std::unexpected("invalid base URL for URL pattern: " + parsed.error());
        }
        base = std::move(*parsed);
        const UrlRecord& b = *base;
        if (!init.protocol) {
            result.protocol = process_base_url_string(b.scheme, type);
        }
        // Patterns do not inherit credentials. They stay unset and so match any user name and
        // password.
        if (type != InitType::pattern && !init.protocol && !init.hostname && !init.port &&
            !init.username) {
            result.username = process_base_url_string(b.username, type);
        }
        if (type != InitType::pattern && !init.protocol && !init.hostname && !init.port &&
            !init.username && !init.password) {
            result.password = process_base_url_string(b.password, type);
        }
        if (!init.protocol && !init.hostname) {
            result.hostname = process_base_url_string(b.host ? b.host->serialized : "", type);
        }
        if (!init.protocol && !init.hostname && !init.port) {
            result.port = b.port ? std::to_string(*b.port) : std::string();
        }
        if (!init.protocol && !init.hostname && !init.port && !init.pathname) {
            result.pathname = process_base_url_string(serialize_path(b), type);
        }
        if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search) {
            result.search = process_base_url_string(b.query.value_or(""), type);
        }
        if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search &&
            !init.hash) {
            result.hash = process_base_url_string(b.fragment.value_or(""), type);
        }
    }
    // Leaves the target as it was when canonicalisation failed.
    const auto apply = [](std::optional<std::string>& target, Canonicalized value) -> bool {
        if (!value) {
            return false;
        }
        target = std::move(*value);
        return true;
    };
    const auto fail = [](std::string_view component) {
        return std::unexpected("invalid " + std::string(component) + " in URL pattern input");
    };
    if (init.protocol && !apply(result.protocol, process_protocol_for_init(*init.protocol, type))) {
        return fail("protocol");
    }
    if (init.username && !apply(result.username, type == InitType::pattern
                                                     ? Canonicalized(*init.username)
                                                     : canonicalize_username(*init.username))) {
        return fail("username");
    }
    if (init.password && !apply(result.password, type == InitType::pattern
                                                     ? Canonicalized(*init.password)
                                                     : canonicalize_password(*init.password))) {
        return fail("password");
    }
    if (init.hostname && !apply(result.hostname, type == InitType::pattern
                                                     ? Canonicalized(*init.hostname)
                                                     : canonicalize_hostname(*init.hostname))) {
        return fail("hostname");
    }
    // Read after the protocol has been settled, so the port and pathname rules also see an
    // inherited scheme. Empty when a pattern has none.
    const std::string result_protocol = result.protocol.value_or("");
    if (init.port && !apply(result.port, type == InitType::pattern
                                             ? Canonicalized(*init.port)
                                             : canonicalize_port(*init.port, result_protocol))) {
        return fail("port");
    }
    if (init.pathname) {
        std::string pathname = *init.pathname;
        // A relative pathname replaces what follows the last slash of the base path: "c" against
        // "/a/b" becomes "/a/c". An opaque base path has no directories to resolve against.
        if (base && !base->has_opaque_path() && !is_absolute_pathname(pathname, type)) {
            const std::string base_path = process_base_url_string(serialize_path(*base), type);
            const std::size_t slash = base_path.rfind('/');
            if (slash != std::string::npos) {
                pathname = base_path.substr(0, slash + 1) + pathname;
            }
        }
        if (!apply(result.pathname, process_pathname_for_init(pathname, result_protocol, type))) {
            return fail("pathname");
        }
    }
    if (init.search) {
        std::string_view value = *init.search;
        // Removes one leading '?', so "?q=1" and "q=1" are equal; a second one stays as data.
        if (!value.empty() && value.front() == '?') {
            value.remove_prefix(1);
        }
        if (!apply(result.search, type == InitType::pattern ? Canonicalized(std::string(value))
                                                            : canonicalize_search(value))) {
            return fail("search");
        }
    }
    if (init.hash) {
        std::string_view value = *init.hash;
        // The same for one leading '#'.
        if (!value.empty() && value.front() == '#') {
            value.remove_prefix(1);
        }
        if (!apply(result.hash, type == InitType::pattern ? Canonicalized(std::string(value))
                                                          : canonicalize_hash(value))) {
            return fail("hash");
        }
    }
    return result;
}

} // namespace zorvia::web

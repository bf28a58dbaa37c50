/*
 * Splits a pattern, given as code points, into typed tokens in one left-to-right pass closed by an
 * end token. run() picks a branch from the code point at index_, which marks the start of the
 * current token, while next_index_ runs ahead as lookahead. add_token records index_ and then
 * moves it, so adding a token is what advances the pass. Errors go through process_error: false
 * makes run() return the error, true means an invalid_character token was added and scanning
 * resumes after it.
 */
#include "web/pattern_tokenizer.hpp"

#include <unicode/uchar.h>

namespace zorvia::web {

bool is_valid_name_code_point(char32_t c, bool first) {
    const auto code_point = static_cast<UChar32>(c);
    if (first) {
        return c == '$' || c == '_' || u_hasBinaryProperty(code_point, UCHAR_ID_START) != 0;
    }
    // The underscore needs no test of its own here because ID_Continue contains it. The two
    // numbers are the zero-width non-joiner and joiner, allowed inside a name but not as its first
    // code point.
    return c == '$' || c == 0x200C || c == 0x200D ||
           u_hasBinaryProperty(code_point, UCHAR_ID_CONTINUE) != 0;
}

namespace {

class Tokenizer {
public:
    Tokenizer(std::u32string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

    std::expected<std::vector<PatternToken>, std::string> run();

private:
    // Does no bounds check, so callers must make sure that next_index_ is below the input size.
    void get_next_code_point() {
        code_point_ = input_[next_index_];
        ++next_index_;
    }
    void seek_and_get_next_code_point(std::size_t index) {
        next_index_ = index;
        get_next_code_point();
    }
    // The token's index is where its source text starts, which may lie before its value: for ":id"
    // the index is that of ":" and the value is "id".
    void add_token(PatternTokenType type, std::size_t next_position, std::size_t value_position,
                   std::size_t value_length) {
        tokens_.push_back(
            {type, index_, std::u32string(input_.substr(value_position, value_length))});
        // Must come after the push, which still needs the old index_ as the token's start.
        index_ = next_position;
    }
    void add_token(PatternTokenType type, std::size_t next_position, std::size_t value_position) {
        add_token(type, next_position, value_position, next_position - value_position);
    }
    void add_token(PatternTokenType type) { add_token(type, next_index_, index_); }
    // After a true result the caller must not add a token for the same text, because index_ has
    // already moved to next_position.
    bool process_error(std::size_t next_position, std::size_t value_position) {
        if (policy_ == TokenizePolicy::strict) {
            return false;
        }
        add_token(PatternTokenType::invalid_character, next_position, value_position);
        return true;
    }
    // Scans "(...)" starting at the current "("; false on a strict-mode error.
    bool regexp();

    std::u32string_view input_;
    TokenizePolicy policy_;
    std::vector<PatternToken> tokens_;
    std::size_t index_ = 0;
    std::size_t next_index_ = 0;
    char32_t code_point_ = 0;
};

constexpr std::string_view tokenize_error = "invalid URL pattern syntax";

// Tracks parenthesis depth until the opening "(" is balanced. On entry index_ is at "(" and
// next_index_ just past it. Each lenient error makes a token of "(" alone and resumes at start, so
// the group's content is then tokenized as ordinary pattern text.
bool Tokenizer::regexp() {
    std::size_t depth = 1;
    std::size_t position = next_index_;
    const std::size_t start = position;
    bool error = false;
    while (position < input_.size()) {
        seek_and_get_next_code_point(position);
        // The content must be ASCII and may not begin with "?", so "(?:a)" is refused as a
        // top-level group.
        if (code_point_ > 0x7F || (position == start && code_point_ == '?')) {
            if (!process_error(start, index_)) {
                return false;
            }
            error = true;
            break;
        }
        if (code_point_ == '\\') {
            if (position == input_.size() - 1) {
                if (!process_error(start, index_)) {
                    return false;
                }
                error = true;
                break;
            }
            // The escaped code point is consumed with its backslash, so "\)" does not change the
            // depth. Both stay in the token's value.
            get_next_code_point();
            if (code_point_ > 0x7F) {
                if (!process_error(start, index_)) {
                    return false;
                }
                error = true;
                break;
            }
            position = next_index_;
            continue;
        }
        if (code_point_ == ')') {
            --depth;
            if (depth == 0) {
                position = next_index_;
                break;
            }
        } else if (code_point_ == '(') {
            ++depth;
            // A "(" at the very end has no code point after it, and the lookahead below would read
            // past the input.
            if (position == input_.size() - 1) {
                if (!process_error(start, index_)) {
                    return false;
                }
                error = true;
                break;
            }
            const std::size_t temporary = next_index_;
            get_next_code_point();
            // A nested group must start with "(?": "(a(?:b))" is accepted, while "(a(b))" is an
            // error.
            if (code_point_ != '?') {
                if (!process_error(start, index_)) {
                    return false;
                }
                error = true;
                break;
            }
            // Steps back so that the main loop scans the "?" like any other code point.
            next_index_ = temporary;
        }
        position = next_index_;
    }
    if (error) {
        return true;
    }
    // Must precede the length computation: for a lone "(" position equals start, and the unsigned
    // subtraction below would wrap around.
    if (depth != 0) {
        return process_error(start, index_);
    }
    // Leaves out the closing parenthesis: for "(ab)" start is 1 and position is 4, giving length 2
    // and the value "ab".
    const std::size_t length = position - start - 1;
    if (length == 0) {
        return process_error(start, index_);
    }
    add_token(PatternTokenType::regexp, position, start, length);
    return true;
}

std::expected<std::vector<PatternToken>, std::string> Tokenizer::run() {
    while (index_ < input_.size()) {
        // Seeking from index_ each time discards whatever lookahead the previous token left in
        // next_index_.
        seek_and_get_next_code_point(index_);
        const char32_t c = code_point_;
        if (c == '*') {
            add_token(PatternTokenType::asterisk);
        } else if (c == '+' || c == '?') {
            add_token(PatternTokenType::other_modifier);
        } else if (c == '\\') {
            if (index_ == input_.size() - 1) {
                if (!process_error(next_index_, index_)) {
                    return std::unexpected(std::string(tokenize_error));
                }
                continue;
            }
            // The value is the escaped code point without its backslash, while the token's index
            // remains that of the backslash.
            const std::size_t escaped_index = next_index_;
            get_next_code_point();
            add_token(PatternTokenType::escaped_character, next_index_, escaped_index);
        } else if (c == '{') {
            add_token(PatternTokenType::open);
        } else if (c == '}') {
            add_token(PatternTokenType::close);
        } else if (c == ':') {
            std::size_t name_position = next_index_;
            const std::size_t name_start = name_position;
            while (name_position < input_.size()) {
                seek_and_get_next_code_point(name_position);
                if (!is_valid_name_code_point(code_point_, name_position == name_start)) {
                    break;
                }
                // Moves on only past an accepted code point, so the one that ends the name is left
                // for the next token. In ":id/" the name stops at position 3, before "/".
                name_position = next_index_;
            }
            if (name_position <= name_start) {
                if (!process_error(name_start, index_)) {
                    return std::unexpected(std::string(tokenize_error));
                }
                continue;
            }
            add_token(PatternTokenType::name, name_position, name_start);
        } else if (c == '(') {
            if (!regexp()) {
                return std::unexpected(std::string(tokenize_error));
            }
        } else {
            add_token(PatternTokenType::character);
        }
    }
    // index_ equals the input size here, so the end token has an empty value. An empty pattern
    // yields just this token.
    add_token(PatternTokenType::end, index_, index_);
    // Moves the member out, so run() is good for one call per Tokenizer.
    return std::move(tokens_);
}

} // namespace

std::expected<std::vector<PatternToken>, std::string> tokenize_pattern(std::u32string_view input,
                                                                       TokenizePolicy policy) {
    return Tokenizer(input, policy).run();
}

} // namespace zorvia::web

/*
 * Compiles a shell-style pattern into a list of tokens and matches whole texts against that list.
 * compile turns the UTF-8 pattern into code points and reads it left to right, pushing one token
 * per literal, "?", class or run of stars, or returning an error that quotes the pattern. matches
 * converts the text the same way, so "?" takes one code point, not one byte. It handles stars
 * itself and asks accepts about every other token. The compiled tokens are the only state, and
 * matching does not change them.
 */
#include "web/wildcard.hpp"

#include <algorithm>

#include "web/unicode.hpp"

namespace zorvia::web {

bool WildcardPattern::Token::accepts(char32_t c) const {
    switch (kind) {
    case Kind::literal:
        return c == code_point;
    case Kind::any_one:
        return true;
    case Kind::set: {
        const bool in_set = std::any_of(ranges.begin(), ranges.end(), [c](const auto& range) {
            return c >= range.first && c <= range.second;
        });
        return in_set != negated;
    }
    // A star takes no single character, so it falls through to false; matches deals with stars
    // before it calls accepts.
    case Kind::star:
        break;
    }
    return false;
}

std::expected<WildcardPattern, std::string> WildcardPattern::compile(std::string_view pattern) {
    const std::u32string input = utf8_to_code_points(pattern);
    WildcardPattern compiled;
    std::size_t i = 0;
    while (i < input.size()) {
        const char32_t c = input[i];
        Token token;
        if (c == '*') {
            ++i;
            // Consecutive stars match the same as one.
            if (!compiled.tokens_.empty() && compiled.tokens_.back().kind == Token::Kind::star) {
                continue;
            }
            token.kind = Token::Kind::star;
        } else if (c == '?') {
            ++i;
            token.kind = Token::Kind::any_one;
        } else if (c == '\\') {
            if (i + 1 >= input.size()) {
                return std::unexpected("wildcard pattern ends with an escape: " +
                                       std::string(pattern));
            }
            token.code_point = input[i + 1];
            i += 2;
        } else if (c == '[') {
            token.kind = Token::Kind::set;
            std::size_t j = i + 1;
            if (j < input.size() && (input[j] == '!' || input[j] == '^')) {
                token.negated = true;
                ++j;
            }
            // A "]" in first place is a member, not the end: "[]a]" accepts "]" or "a", while "[]"
            // alone stays unclosed and is refused.
            bool first = true;
            bool closed = false;
            while (j < input.size()) {
                char32_t low = input[j];
                if (low == ']' && !first) {
                    closed = true;
                    ++j;
                    break;
                }
                first = false;
                if (low == '\\' && j + 1 < input.size()) {
                    ++j;
                    low = input[j];
                }
                ++j;
                char32_t high = low;
                // Here j is already past the low end. A "-" just before "]" is a plain member, so
                // "[a-]" accepts "a" or "-", and a lone character becomes the range from itself to
                // itself.
                if (j + 1 < input.size() && input[j] == '-' && input[j + 1] != ']') {
                    high = input[j + 1];
                    j += 2;
                    if (high == '\\' && j < input.size()) {
                        high = input[j];
                        ++j;
                    }
                    if (high < low) {
                        return std::unexpected("wildcard pattern has a range out of order: " +
                                               std::string(pattern));
                    }
                }
                token.ranges.emplace_back(low, high);
            }
            if (!closed) {
                return std::unexpected("wildcard pattern has an unclosed character class: " +
                                       std::string(pattern));
            }
            i = j;
        } else {
            token.code_point = c;
            ++i;
        }
        compiled.tokens_.push_back(std::move(token));
    }
    return compiled;
}

bool WildcardPattern::matches(std::string_view text_bytes) const {
    const std::u32string text = utf8_to_code_points(text_bytes);
    // Greedy matching that returns only to the most recent star: every other token takes
    // exactly one character, so this finds a match whenever one exists.
    std::size_t t = 0;
    std::size_t p = 0;
    // The token count stands for "no star seen yet", as no token has that index.
    std::size_t star_token = tokens_.size();
    std::size_t star_text = 0;
    while (t < text.size()) {
        if (p < tokens_.size() && tokens_[p].kind == Token::Kind::star) {
            star_token = p;
            star_text = t;
            ++p;
        } else if (p < tokens_.size() && tokens_[p].accepts(text[t])) {
            ++p;
            ++t;
        } else if (star_token != tokens_.size()) {
            // Gives the last star one more character and retries from there. For "*ab" on "aab",
            // "b" fails at index 1, so the star takes the first "a" and the rest matches.
            p = star_token + 1;
            ++star_text;
            t = star_text;
        } else {
            return false;
        }
    }
    // The text is used up, so only stars, which may match nothing, can remain: "a*" matches "a".
    while (p < tokens_.size() && tokens_[p].kind == Token::Kind::star) {
        ++p;
    }
    return p == tokens_.size();
}

} // namespace zorvia::web

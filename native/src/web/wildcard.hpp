#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorvia::web {

// A shell-style wildcard pattern matched against a whole text, case-sensitive:
// "*" matches any run of characters (including "/"), "?" exactly one character, "[abc]",
// "[a-z]" and "[!a-z]" (or "[^a-z]") one character of (or not of) a set, and "\" makes the
// next character literal. Matching takes at most pattern length times text length steps.
class WildcardPattern {
public:
    static std::expected<WildcardPattern, std::string> compile(std::string_view pattern);

    bool matches(std::string_view text) const;

private:
    struct Token {
        enum class Kind { literal, any_one, set, star } kind = Kind::literal;
        char32_t code_point = 0;
        bool negated = false;
        std::vector<std::pair<char32_t, char32_t>> ranges;

        bool accepts(char32_t c) const;
    };

    std::vector<Token> tokens_;
};

} // namespace zorvia::web

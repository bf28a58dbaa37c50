#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace zorvia::web {

enum class PatternTokenType {
    open,
    close,
    regexp,
    name,
    character,
    escaped_character,
    other_modifier,
    asterisk,
    end,
    invalid_character,
};

struct PatternToken {
    PatternTokenType type = PatternTokenType::invalid_character;
    std::size_t index = 0; // in code points
    std::u32string value;
};

enum class TokenizePolicy { strict, lenient };

// The URL Pattern standard's tokenizer. In strict mode an invalid sequence is an error; in
// lenient mode it becomes an invalid-character token.
std::expected<std::vector<PatternToken>, std::string> tokenize_pattern(std::u32string_view input,
                                                                       TokenizePolicy policy);

bool is_valid_name_code_point(char32_t code_point, bool first);

} // namespace zorvia::web

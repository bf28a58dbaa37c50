/*
 * Declares the data and functions that carry one URL pattern component between its text and a list
 * of parts. The vector of PatternPart is the shared form: parse_pattern_string returns it, or an
 * error string, and the two generators take it together with a PatternOptions to build a regular
 * expression with its names, or pattern text.
 */
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvia::web {

enum class PartType { fixed_text, regexp, segment_wildcard, full_wildcard };
enum class PartModifier { none, optional, zero_or_more, one_or_more };

struct PatternPart {
    PartType type = PartType::fixed_text;
    std::string value;
    PartModifier modifier = PartModifier::none;
    std::string name;
    std::string prefix;
    std::string suffix;
};

struct PatternOptions {
    // Both views only point at their character, so the storage behind them must outlive the
    // options object.
    std::string_view delimiter_code_point; // one ASCII character or empty
    std::string_view prefix_code_point;    // one ASCII character or empty
    bool ignore_case = false;
};

// Validates and canonicalises one fixed piece of a component's pattern.
using EncodingCallback = std::function<std::expected<std::string, std::string>(std::string_view)>;

std::expected<std::vector<PatternPart>, std::string>
parse_pattern_string(std::string_view input, const PatternOptions& options,
                     const EncodingCallback& encoding_callback);

struct RegexAndNames {
    std::string regular_expression;
    std::vector<std::string> names;
};

RegexAndNames generate_regular_expression(const std::vector<PatternPart>& parts,
                                          const PatternOptions& options);

std::string generate_pattern_string(const std::vector<PatternPart>& parts,
                                    const PatternOptions& options);

std::string escape_pattern_string(std::string_view input);

} // namespace zorvia::web

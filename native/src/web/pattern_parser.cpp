/*
 * Parses URL pattern text into a list of parts and turns such a list back into a regular
 * expression or into pattern text. The parser tokenises its input, gathers literal text in a
 * pending buffer and flushes it through the encoding callback when a group begins or the input
 * ends. Both generators read the parts in order and need the same options as the parser, since the
 * delimiter defines the segment wildcard and the prefix decides which characters attach to a
 * group.
 */
#include "web/pattern_parser.hpp"

#include <algorithm>
#include <initializer_list>

#include "web/pattern_tokenizer.hpp"
#include "web/unicode.hpp"

namespace zorvia::web {

namespace {

// Also compared with the text of hand-written groups, so its spelling matters to the parser as
// well as to the output.
constexpr std::string_view full_wildcard_regexp = ".*";

// Appends pieces one by one (GCC 12 warns wrongly about chains of string "+" at -O3).
void append(std::string& out, std::initializer_list<std::string_view> pieces) {
    for (const auto piece : pieces) {
        out += piece;
    }
}

// Works byte by byte, which leaves multi-byte UTF-8 characters intact because their bytes are
// never ASCII.
std::string escape_regexp_string(std::string_view input) {
    std::string result;
    for (const char c : input) {
        if (std::string_view(".+*?^${}()[]|/\\").find(c) != std::string_view::npos) {
            result.push_back('\\');
        }
        result.push_back(c);
    }
    return result;
}

// A delimiter of "/" gives "[^\/]+?", the shortest run without a slash. An empty delimiter gives
// "[^]+?", which in JavaScript syntax matches any characters.
std::string segment_wildcard_regexp(const PatternOptions& options) {
    return "[^" + escape_regexp_string(options.delimiter_code_point) + "]+?";
}

std::string_view modifier_text(PartModifier modifier) {
    switch (modifier) {
    case PartModifier::zero_or_more:
        return "*";
    case PartModifier::optional:
        return "?";
    case PartModifier::one_or_more:
        return "+";
    case PartModifier::none:
        break;
    }
    return "";
}

// Parses one string and is then used up, since run() moves the parts out. It keeps references to
// the options and the callback, so both must outlive it. Token pointers handed between methods
// point into tokens_, which must not change once parsing has begun.
class PatternParser {
public:
    PatternParser(const PatternOptions& options, const EncodingCallback& callback)
        : options_(options), callback_(callback),
          segment_wildcard_(segment_wildcard_regexp(options)) {}

    std::expected<std::vector<PatternPart>, std::string> run(std::string_view input);

private:
    // Returns the current token and steps past it if the type fits; otherwise nothing moves. There
    // is no bounds check: the token list must close with an end token, a type that is consumed
    // just in the last step of run().
    const PatternToken* try_consume(PatternTokenType type) {
        const PatternToken& next = tokens_[index_];
        if (next.type != type) {
            return nullptr;
        }
        ++index_;
        return &next;
    }
    // An asterisk straight after a group is a repeat modifier; callers must therefore have tried
    // it as a wildcard before they get here.
    const PatternToken* try_consume_modifier() {
        if (const auto* token = try_consume(PatternTokenType::other_modifier)) {
            return token;
        }
        return try_consume(PatternTokenType::asterisk);
    }
    const PatternToken* try_consume_regexp_or_wildcard(const PatternToken* name_token) {
        const PatternToken* token = try_consume(PatternTokenType::regexp);
        // After a name an asterisk is left alone, so ":id*" is a repeated name. Without a name it
        // is a wildcard, and "**" is a wildcard followed by a modifier.
        if (name_token == nullptr && token == nullptr) {
            token = try_consume(PatternTokenType::asterisk);
        }
        return token;
    }
    // Joins plain and escaped characters until another token type comes, and may return an empty
    // string.
    std::string consume_text() {
        std::string result;
        while (true) {
            const PatternToken* token = try_consume(PatternTokenType::character);
            if (token == nullptr) {
                token = try_consume(PatternTokenType::escaped_character);
            }
            if (token == nullptr) {
                return result;
            }
            result += code_points_to_utf8(token->value);
        }
    }
    std::expected<void, std::string> maybe_add_part_from_pending_fixed_value();
    std::expected<void, std::string> add_part(const std::string& prefix,
                                              const PatternToken* name_token,
                                              const PatternToken* regexp_or_wildcard_token,
                                              const std::string& suffix,
                                              const PatternToken* modifier_token);

    const PatternOptions& options_;
    const EncodingCallback& callback_;
    std::string segment_wildcard_;
    std::vector<PatternToken> tokens_;
    std::vector<PatternPart> parts_;
    // Literal text not yet encoded. It is held back so that the callback sees a whole run at once
    // instead of single characters.
    std::string pending_fixed_value_;
    std::size_t index_ = 0;
    // Next name for a group without one; counting starts at 0 and named groups do not use up a
    // number.
    std::size_t next_numeric_name_ = 0;
};

// Must run before a group is added, or the literal text in front of it would land after it in
// parts_.
std::expected<void, std::string> PatternParser::maybe_add_part_from_pending_fixed_value() {
    if (pending_fixed_value_.empty()) {
        return {};
    }
    auto encoded = callback_(pending_fixed_value_);
    if (!encoded) {
        return std::unexpected(std::move(encoded.error()));
    }
    pending_fixed_value_.clear();
    parts_.push_back({PartType::fixed_text, std::move(*encoded), PartModifier::none, {}, {}, {}});
    return {};
}

std::expected<void, std::string>
PatternParser::add_part(const std::string& prefix, const PatternToken* name_token,
                        const PatternToken* regexp_or_wildcard_token, const std::string& suffix,
                        const PatternToken* modifier_token) {
    PartModifier modifier = PartModifier::none;
    if (modifier_token != nullptr) {
        if (modifier_token->value == U"?") {
            modifier = PartModifier::optional;
        } else if (modifier_token->value == U"*") {
            modifier = PartModifier::zero_or_more;
        } else if (modifier_token->value == U"+") {
            modifier = PartModifier::one_or_more;
        }
    }
    // Braces without a group or modifier have no effect, so their text joins the surrounding
    // literal: "a{b}c" becomes one part, "abc". The suffix is empty in this case, because the
    // prefix has already taken all the text.
    if (name_token == nullptr && regexp_or_wildcard_token == nullptr &&
        modifier == PartModifier::none) {
        pending_fixed_value_ += prefix;
        return {};
    }
    if (auto added = maybe_add_part_from_pending_fixed_value(); !added) {
        return added;
    }
    // Braces around plain text with a modifier, such as "{foo}?", become a fixed part that carries
    // the modifier. Empty braces add nothing.
    if (name_token == nullptr && regexp_or_wildcard_token == nullptr) {
        if (prefix.empty()) {
            return {};
        }
        auto encoded = callback_(prefix);
        if (!encoded) {
            return std::unexpected(std::move(encoded.error()));
        }
        parts_.push_back({PartType::fixed_text, std::move(*encoded), modifier, {}, {}, {}});
        return {};
    }
    std::string regexp_value;
    // A name on its own, such as ":id", matches one segment.
    if (regexp_or_wildcard_token == nullptr) {
        regexp_value = segment_wildcard_;
    } else if (regexp_or_wildcard_token->type == PatternTokenType::asterisk) {
        regexp_value = full_wildcard_regexp;
    } else {
        regexp_value = code_points_to_utf8(regexp_or_wildcard_token->value);
    }
    PartType type = PartType::regexp;
    // The type is decided by the text, not by how it was written: with "/" as delimiter,
    // "([^\/]+?)" becomes a segment wildcard and "(.*)" a full one. The value is cleared because
    // the type now says it all, and both generators fill it in again.
    if (regexp_value == segment_wildcard_) {
        type = PartType::segment_wildcard;
        regexp_value.clear();
    } else if (regexp_value == full_wildcard_regexp) {
        type = PartType::full_wildcard;
        regexp_value.clear();
    }
    std::string name;
    if (name_token != nullptr) {
        name = code_points_to_utf8(name_token->value);
    } else if (regexp_or_wildcard_token != nullptr) {
        name = std::to_string(next_numeric_name_);
        ++next_numeric_name_;
    }
    // A linear search through the parts so far; fixed parts have an empty name and do not get in
    // the way.
    if (std::any_of(parts_.begin(), parts_.end(),
                    [&](const PatternPart& part) { return part.name == name; })) {
        return std::unexpected("duplicate group name in URL pattern: " + name);
    }
    // Prefix and suffix are encoded separately from the regular expression, which is kept as
    // written because it is not URL text.
    auto encoded_prefix = callback_(prefix);
    if (!encoded_prefix) {
        return std::unexpected(std::move(encoded_prefix.error()));
    }
    auto encoded_suffix = callback_(suffix);
    if (!encoded_suffix) {
        return std::unexpected(std::move(encoded_suffix.error()));
    }
    parts_.push_back({type, std::move(regexp_value), modifier, std::move(name),
                      std::move(*encoded_prefix), std::move(*encoded_suffix)});
    return {};
}

std::expected<std::vector<PatternPart>, std::string> PatternParser::run(std::string_view input) {
    auto tokens = tokenize_pattern(utf8_to_code_points(input), TokenizePolicy::strict);
    if (!tokens) {
        return std::unexpected(std::move(tokens.error()));
    }
    tokens_ = std::move(*tokens);
    while (index_ < tokens_.size()) {
        // The character is taken on trial, as it may turn out to be the prefix of a group right
        // behind it. If no group follows, it is used as literal text further down.
        const PatternToken* char_token = try_consume(PatternTokenType::character);
        const PatternToken* name_token = try_consume(PatternTokenType::name);
        const PatternToken* regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
        if (name_token != nullptr || regexp_or_wildcard != nullptr) {
            std::string prefix =
                char_token != nullptr ? code_points_to_utf8(char_token->value) : "";
            // Just the configured prefix attaches to a group. With "/" as prefix, "/:id" makes the
            // slash part of the group, so a modifier covers it too, while in "a:id" the "a" stays
            // literal.
            if (!prefix.empty() && prefix != options_.prefix_code_point) {
                pending_fixed_value_ += prefix;
                prefix.clear();
            }
            if (auto added = maybe_add_part_from_pending_fixed_value(); !added) {
                return std::unexpected(std::move(added.error()));
            }
            const PatternToken* modifier_token = try_consume_modifier();
            if (auto added = add_part(prefix, name_token, regexp_or_wildcard, "", modifier_token);
                !added) {
                return std::unexpected(std::move(added.error()));
            }
            continue;
        }
        const PatternToken* fixed_token = char_token;
        if (fixed_token == nullptr) {
            fixed_token = try_consume(PatternTokenType::escaped_character);
        }
        if (fixed_token != nullptr) {
            pending_fixed_value_ += code_points_to_utf8(fixed_token->value);
            continue;
        }
        // Braces hold optional text, at most one group and optional text again: "{-:id.html}?" has
        // prefix "-", name "id" and suffix ".html". A second group inside, as in "{:a:b}", is not
        // expected by the close test and gives the error below.
        if (try_consume(PatternTokenType::open) != nullptr) {
            std::string prefix = consume_text();
            name_token = try_consume(PatternTokenType::name);
            regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
            std::string suffix = consume_text();
            if (try_consume(PatternTokenType::close) == nullptr) {
                return std::unexpected("unclosed group in URL pattern");
            }
            const PatternToken* modifier_token = try_consume_modifier();
            if (auto added =
                    add_part(prefix, name_token, regexp_or_wildcard, suffix, modifier_token);
                !added) {
                return std::unexpected(std::move(added.error()));
            }
            continue;
        }
        if (auto added = maybe_add_part_from_pending_fixed_value(); !added) {
            return std::unexpected(std::move(added.error()));
        }
        // Tokens that fit nowhere end up here, such as a stray "}" or a leading "+". Consuming the
        // end token moves index_ past the list and so ends the loop.
        if (try_consume(PatternTokenType::end) == nullptr) {
            return std::unexpected("unexpected character in URL pattern");
        }
    }
    return std::move(parts_);
}

} // namespace

std::expected<std::vector<PatternPart>, std::string>
parse_pattern_string(std::string_view input, const PatternOptions& options,
                     const EncodingCallback& encoding_callback) {
    return PatternParser(options, encoding_callback).run(input);
}

// Builds an expression anchored at both ends, so it has to match the whole component. Fixed parts
// produce no capturing group; the others produce one around their value.
RegexAndNames generate_regular_expression(const std::vector<PatternPart>& parts,
                                          const PatternOptions& options) {
    RegexAndNames out;
    std::string& result = out.regular_expression;
    result.push_back('^');
    for (const auto& part : parts) {
        if (part.type == PartType::fixed_text) {
            if (part.modifier == PartModifier::none) {
                result += escape_regexp_string(part.value);
            } else {
                append(result, {"(?:", escape_regexp_string(part.value), ")"});
                result += modifier_text(part.modifier);
            }
            continue;
        }
        // Names are listed in the order of the capturing groups, so names[0] belongs to group 1.
        // This holds as long as a custom expression has no capturing group of its own.
        out.names.push_back(part.name);
        std::string regexp_value = part.value;
        if (part.type == PartType::segment_wildcard) {
            regexp_value = segment_wildcard_regexp(options);
        } else if (part.type == PartType::full_wildcard) {
            regexp_value = full_wildcard_regexp;
        }
        if (part.prefix.empty() && part.suffix.empty()) {
            if (part.modifier == PartModifier::none || part.modifier == PartModifier::optional) {
                append(result, {"(", regexp_value, ")"});
                result += modifier_text(part.modifier);
            } else {
                // The repeat goes inside the capture, as in "((?:a)*)", so the group holds the
                // whole repeated text and not just its last round.
                append(result, {"((?:", regexp_value, ")"});
                result += modifier_text(part.modifier);
                result += ")";
            }
            continue;
        }
        const std::string prefix = escape_regexp_string(part.prefix);
        const std::string suffix = escape_regexp_string(part.suffix);
        if (part.modifier == PartModifier::none || part.modifier == PartModifier::optional) {
            // The outer group ties prefix and suffix to the value, so an optional part takes them
            // along: "/:id?" gives "(?:\/([^\/]+?))?".
            append(result, {"(?:", prefix, "(", regexp_value, ")", suffix, ")"});
            result += modifier_text(part.modifier);
            continue;
        }
        // A first value is followed by any number of suffix, prefix and value, with the outermost
        // prefix and suffix left out of the capture. For "/:id+", the text "/a/b" matches and
        // captures "a/b".
        append(result, {"(?:", prefix, "((?:", regexp_value, ")(?:", suffix, prefix,
                        "(?:", regexp_value, "))*)", suffix, ")"});
        // The form above already demands one match, which is what "+" means; zero matches need the
        // whole group to be optional.
        if (part.modifier == PartModifier::zero_or_more) {
            result += "?";
        }
    }
    result += "$";
    return out;
}

// Escapes the characters with a meaning in pattern syntax, a different set from the one for
// regular expressions: '.' and '/' stay as they are.
std::string escape_pattern_string(std::string_view input) {
    std::string result;
    for (const char c : input) {
        if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos) {
            result.push_back('\\');
        }
        result.push_back(c);
    }
    return result;
}

namespace {

char32_t first_code_point(std::string_view text) {
    const auto decoded = utf8_to_code_points(text);
    return decoded.empty() ? 0 : decoded.front();
}

// Tells numbered groups from named ones, as the numbers given by the parser start with a digit.
bool starts_with_ascii_digit(std::string_view text) {
    return !text.empty() && text[0] >= '0' && text[0] <= '9';
}

} // namespace

// Writes text that should parse back to the same parts. The shortest notation is used unless its
// neighbours would change how it is read, and then braces are added around the part.
std::string generate_pattern_string(const std::vector<PatternPart>& parts,
                                    const PatternOptions& options) {
    std::string result;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        const PatternPart& part = parts[index];
        const PatternPart* previous = index > 0 ? &parts[index - 1] : nullptr;
        const PatternPart* next = index + 1 < parts.size() ? &parts[index + 1] : nullptr;
        if (part.type == PartType::fixed_text) {
            if (part.modifier == PartModifier::none) {
                result += escape_pattern_string(part.value);
                continue;
            }
            append(result, {"{", escape_pattern_string(part.value), "}"});
            result += modifier_text(part.modifier);
            continue;
        }
        const bool custom_name = !starts_with_ascii_digit(part.name);
        // Without braces a group can have no suffix, and no prefix other than the configured one.
        bool needs_grouping = !part.suffix.empty() ||
                              (!part.prefix.empty() && part.prefix != options.prefix_code_point);
        // A bare name must not run into what follows. Before the text "x", ":id" would be read as
        // ":idx", so "{:id}x" is written; before an unnamed group, "(...)" or "*" would be taken
        // as the expression or modifier of the name.
        if (!needs_grouping && custom_name && part.type == PartType::segment_wildcard &&
            part.modifier == PartModifier::none && next != nullptr && next->prefix.empty() &&
            next->suffix.empty()) {
            if (next->type == PartType::fixed_text) {
                needs_grouping = is_valid_name_code_point(first_code_point(next->value), false);
            } else {
                needs_grouping = starts_with_ascii_digit(next->name);
            }
        }
        // Literal text ending in the prefix character would lend it to this group when parsed
        // again. Text "/" followed by a group without prefix is therefore written as "/{:id}", not
        // "/:id".
        if (!needs_grouping && part.prefix.empty() && previous != nullptr &&
            previous->type == PartType::fixed_text && !previous->value.empty() &&
            !options.prefix_code_point.empty() &&
            previous->value.back() == options.prefix_code_point.front()) {
            needs_grouping = true;
        }
        if (needs_grouping) {
            result += "{";
        }
        result += escape_pattern_string(part.prefix);
        if (custom_name) {
            append(result, {":", part.name});
        }
        if (part.type == PartType::regexp) {
            append(result, {"(", part.value, ")"});
        } else if (part.type == PartType::segment_wildcard && !custom_name) {
            append(result, {"(", segment_wildcard_regexp(options), ")"});
        } else if (part.type == PartType::full_wildcard) {
            // A "*" directly after a group without a modifier would be read as that group's
            // modifier, so "(.*)" is written there. Earlier literal text, an existing modifier, a
            // brace or a prefix keeps the two apart. A named wildcard also needs the long form, as
            // in ":id(.*)".
            if (!custom_name && (previous == nullptr || previous->type == PartType::fixed_text ||
                                 previous->modifier != PartModifier::none || needs_grouping ||
                                 !part.prefix.empty())) {
                result += "*";
            } else {
                append(result, {"(", full_wildcard_regexp, ")"});
            }
        }
        // The backslash ends the name: name "id" with suffix "x" is written "{:id\x}", as "{:idx}"
        // would be one longer name. The escaped character is read back as a plain "x".
        if (part.type == PartType::segment_wildcard && custom_name && !part.suffix.empty() &&
            is_valid_name_code_point(first_code_point(part.suffix), false)) {
            result += "\\";
        }
        result += escape_pattern_string(part.suffix);
        if (needs_grouping) {
            result += "}";
        }
        // The modifier follows the closing brace, so it applies to prefix and suffix as well as to
        // the value.
        result += modifier_text(part.modifier);
    }
    return result;
}

} // namespace zorvia::web

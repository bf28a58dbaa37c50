/*
 * Converts between policy text and a list of directives. Parsing splits on semicolons, trims each
 * piece, and takes the first word as the name and the rest as sources; writing joins them again in
 * list order.
 */
#include "assets/policy_directives.hpp"

#include <algorithm>

namespace zorvia::assets {

namespace {

constexpr std::string_view ascii_whitespace = " \t\n\r\f\v";

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(ascii_whitespace);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(ascii_whitespace);
    return text.substr(first, last - first + 1);
}

// Splits at every separator, keeping empty pieces.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    for (;;) {
        const auto end = text.find(separator);
        pieces.push_back(text.substr(0, end));
        // The last piece has no separator behind it, and substr with npos has already taken the
        // rest. Empty text therefore gives one empty piece.
        if (end == std::string_view::npos) {
            return pieces;
        }
        text.remove_prefix(end + 1);
    }
}

} // namespace

DirectiveMap parse_policy(std::string_view policy) {
    DirectiveMap map;
    for (const std::string_view raw_piece : split(policy, ';')) {
        const std::string_view piece = trim(raw_piece);
        if (piece.empty()) {
            continue;
        }
        const auto words = split(piece, ' ');
        // The piece is trimmed and not empty, so the first word exists and is the name. Two spaces
        // in a row later on give an empty source.
        Directive& entry = directive_entry(map, words.front());
        entry.sources.assign(words.begin() + 1, words.end());
    }
    return map;
}

Directive& directive_entry(DirectiveMap& map, std::string_view name) {
    const auto found =
        std::ranges::find_if(map, [name](const Directive& entry) { return entry.name == name; });
    if (found != map.end()) {
        return *found;
    }
    // Adding an entry can move the vector's storage, so references returned earlier must not be
    // used afterwards.
    return map.emplace_back(Directive{std::string(name), {}});
}

std::string write_policy(const DirectiveMap& map) {
    std::string text;
    for (const Directive& entry : map) {
        if (!text.empty()) {
            text += "; ";
        }
        text += entry.name;
        // A directive without sources is written as its bare name.
        for (const std::string& source : entry.sources) {
            text += ' ';
            text += source;
        }
    }
    return text;
}

} // namespace zorvia::assets

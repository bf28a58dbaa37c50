#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zorvia::assets {

struct Directive {
    std::string name;
    std::vector<std::string> sources;
};

// Directives in the order they were first seen; the order carries no meaning.
using DirectiveMap = std::vector<Directive>;

// Splits a policy at ";" into directives. Pieces that are empty after trimming are skipped;
// a repeated directive name replaces the earlier entry.
DirectiveMap parse_policy(std::string_view policy);

// The entry for a directive, created with no sources when the map has none.
Directive& directive_entry(DirectiveMap& map, std::string_view name);

// "name source source; name source", without a final ";".
std::string write_policy(const DirectiveMap& map);

} // namespace zorvia::assets

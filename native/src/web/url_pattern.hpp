#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "web/ecmascript_regex.hpp"
#include "web/url.hpp"
#include "web/url_pattern_init.hpp"

namespace zorvia::web {

struct UrlPatternOptions {
    bool ignore_case = false;
};

enum class UrlComponent { protocol, username, password, hostname, port, pathname, search, hash };
inline constexpr std::array all_url_components{
    UrlComponent::protocol, UrlComponent::username, UrlComponent::password, UrlComponent::hostname,
    UrlComponent::port,     UrlComponent::pathname, UrlComponent::search,   UrlComponent::hash};

struct UrlPatternComponentResult {
    std::string input;
    // Group names in pattern order; an unmatched optional group has no value.
    std::vector<std::pair<std::string, std::optional<std::string>>> groups;
};

// What exec and test were given: a URL text (with its base text, if any) or an init record.
using UrlPatternInput = std::variant<std::string, UrlPatternInit>;

struct UrlPatternResult {
    std::vector<UrlPatternInput> inputs;
    std::array<UrlPatternComponentResult, 8> components;

    const UrlPatternComponentResult& operator[](UrlComponent component) const {
        return components[static_cast<std::size_t>(component)];
    }
};

// A compiled URL pattern of the URL Pattern standard. Compile once, then test from any number
// of threads: every query is const.
class UrlPattern {
public:
    static std::expected<UrlPattern, std::string> compile(const UrlPatternInit& init,
                                                          UrlPatternOptions options = {});
    // A constructor string, relative to base_url when given.
    static std::expected<UrlPattern, std::string>
    compile(std::string_view pattern, std::optional<std::string_view> base_url = std::nullopt,
            UrlPatternOptions options = {});

    // Matching. A URL text that does not parse is no match; an error is reported only when
    // matching itself fails (a regular expression exceeding its bounds) or for bad arguments.
    std::expected<bool, std::string> test(std::string_view url,
                                          std::optional<std::string_view> base_url = {}) const;
    std::expected<bool, std::string> test(const Url& url) const;
    std::expected<bool, std::string> test(const UrlPatternInit& input) const;

    using ExecResult = std::expected<std::optional<UrlPatternResult>, std::string>;
    ExecResult exec(std::string_view url, std::optional<std::string_view> base_url = {}) const;
    ExecResult exec(const Url& url) const;
    ExecResult exec(const UrlPatternInit& input) const;

    // The normalised pattern text of a component.
    const std::string& pattern_string(UrlComponent component) const {
        return components_[static_cast<std::size_t>(component)].pattern_string;
    }
    bool has_regexp_groups() const;

private:
    struct Component {
        std::string pattern_string;
        std::optional<EcmaRegex> regex;
        std::vector<std::string> group_names;
        bool has_regexp_groups = false;
    };
    using Values = std::array<std::string, 8>;

    ExecResult match(const Values& values, std::vector<UrlPatternInput> inputs,
                     bool want_groups) const;
    static Values values_of(const UrlRecord& url);

    std::array<Component, 8> components_;
};

} // namespace zorvia::web

/*
 * Compiles eight component patterns into regular expressions and runs them against the parts of a
 * URL. A constructor string is first split into an init record; the record is normalised, its gaps
 * become "*", and the components are compiled one by one. Queries turn their input into eight
 * strings in UrlComponent order, and match pairs them with the components by index. Input that
 * does not parse counts as no match, while a regex failure comes back as an error.
 */
#include "web/url_pattern.hpp"

#include <algorithm>

#include "web/pattern_canonicalize.hpp"
#include "web/pattern_parser.hpp"
#include "web/special_scheme_pattern.hpp"
#include "web/url_parser.hpp"

namespace zorvia::web {

namespace {

// The first two fields are the delimiter that ends a named group and the prefix a group may
// absorb. With "/" for pathnames, ":id" stops at the next slash.
constexpr PatternOptions default_options{"", "", false};
constexpr PatternOptions hostname_options{".", "", false};
constexpr PatternOptions pathname_options{"/", "/", false};

constexpr std::array special_schemes{"ftp", "file", "http", "https", "ws", "wss"};

// Accepts "[::1]", "{[::1]}" and "\[::1]". The length check keeps the read of the second byte in
// range.
bool hostname_pattern_is_ipv6(std::string_view input) {
    if (input.size() < 2) {
        return false;
    }
    return input[0] == '[' || ((input[0] == '{' || input[0] == '\\') && input[1] == '[');
}

} // namespace

namespace {

struct CompiledComponent {
    std::string pattern_string;
    EcmaRegex regex;
    std::vector<std::string> names;
    bool has_regexp_groups;
};

// The regex, the group names and the normalised text all come from the same parsed parts, so they
// agree with one another. The first error, from the parser or the regex compiler, ends the work.
std::expected<CompiledComponent, std::string> compile_component(std::string_view input,
                                                                const EncodingCallback& callback,
                                                                const PatternOptions& options) {
    auto parts = parse_pattern_string(input, options, callback);
    if (!parts) {
        return std::unexpected(std::move(parts.error()));
    }
    // The order of names matters: match pairs name g with capture g.
    auto [regex_text, names] = generate_regular_expression(*parts, options);
    auto regex = EcmaRegex::compile(regex_text, options.ignore_case);
    if (!regex) {
        return std::unexpected(std::move(regex.error()));
    }
    const bool has_regexp_groups =
        std::any_of(parts->begin(), parts->end(),
                    [](const PatternPart& part) { return part.type == PartType::regexp; });
    return CompiledComponent{generate_pattern_string(*parts, options), std::move(*regex),
                             std::move(names), has_regexp_groups};
}

// Probes the regex with real scheme names because the protocol may itself be a pattern: "http{s}?"
// and "*" both match "http" and give true. A regex error counts as no match for that scheme.
bool matches_special_scheme(const EcmaRegex& protocol_regex) {
    return std::any_of(special_schemes.begin(), special_schemes.end(), [&](const char* scheme) {
        const auto matched = protocol_regex.test(scheme);
        return matched && *matched;
    });
}

} // namespace

// Uses the same callback and options as the protocol step of UrlPattern::compile, so the
// constructor string parser and the pathname choice there agree on the same text.
std::expected<bool, std::string> protocol_pattern_matches_special_scheme(std::string_view pattern) {
    auto compiled = compile_component(pattern, canonicalize_protocol, default_options);
    if (!compiled) {
        return std::unexpected(std::move(compiled.error()));
    }
    return matches_special_scheme(compiled->regex);
}

std::expected<UrlPattern, std::string> UrlPattern::compile(std::string_view pattern,
                                                           std::optional<std::string_view> base_url,
                                                           UrlPatternOptions options) {
    auto init = parse_constructor_string(pattern, base_url);
    if (!init) {
        return std::unexpected(std::move(init.error()));
    }
    return compile(*init, options);
}

std::expected<UrlPattern, std::string> UrlPattern::compile(const UrlPatternInit& init,
                                                           UrlPatternOptions options) {
    auto processed = process_url_pattern_init(init, InitType::pattern);
    if (!processed) {
        return std::unexpected(std::move(processed.error()));
    }
    UrlPatternInit& p = *processed;
    // Runs after the base URL has been applied, so inherited values are not widened. From here on
    // all eight optionals hold a value and can be dereferenced.
    for (auto* field : {&p.protocol, &p.username, &p.password, &p.hostname, &p.port, &p.pathname,
                        &p.search, &p.hash}) {
        if (!*field) {
            *field = "*";
        }
    }
    // A parsed URL stores no port when it is the scheme's default, so protocol "https" with port
    // "443" must become an empty port or it would match nothing. The protocol is compared as plain
    // text; "http{s}?" is no scheme name and keeps its port.
    if (is_special_scheme(*p.protocol) && default_port(*p.protocol) &&
        *p.port == std::to_string(*default_port(*p.protocol))) {
        p.port = "";
    }
    // Case folding reaches the pathname, search and hash through these copies; the other five
    // components use the constants and stay case-sensitive.
    PatternOptions compile_options = default_options;
    compile_options.ignore_case = options.ignore_case;
    PatternOptions path_options = pathname_options;
    path_options.ignore_case = options.ignore_case;

    UrlPattern pattern;
    // Compiles one component and stores it at its enum index. On failure the target is left
    // untouched and the error is passed on.
    const auto set =
        [&](UrlComponent component, std::string_view input, const EncodingCallback& callback,
            const PatternOptions& component_options) -> std::expected<void, std::string> {
        auto compiled = compile_component(input, callback, component_options);
        if (!compiled) {
            return std::unexpected(std::move(compiled.error()));
        }
        Component& target = pattern.components_[static_cast<std::size_t>(component)];
        target.pattern_string = std::move(compiled->pattern_string);
        target.regex = std::move(compiled->regex);
        target.group_names = std::move(compiled->names);
        target.has_regexp_groups = compiled->has_regexp_groups;
        return {};
    };
    const EncodingCallback port_callback = [](std::string_view value) {
        return canonicalize_port(value);
    };
    const EncodingCallback hostname_callback = hostname_pattern_is_ipv6(*p.hostname)
                                                   ? EncodingCallback(canonicalize_ipv6_hostname)
                                                   : EncodingCallback(canonicalize_hostname);
    // Once a step fails, the later ones are skipped and step still holds that first error for the
    // return below.
    std::expected<void, std::string> step =
        set(UrlComponent::protocol, *p.protocol, canonicalize_protocol, default_options);
    if (step) {
        step = set(UrlComponent::username, *p.username, canonicalize_username, default_options);
    }
    if (step) {
        step = set(UrlComponent::password, *p.password, canonicalize_password, default_options);
    }
    if (step) {
        step = set(UrlComponent::hostname, *p.hostname, hostname_callback, hostname_options);
    }
    if (step) {
        step = set(UrlComponent::port, *p.port, port_callback, default_options);
    }
    if (step) {
        // Needs the protocol regex, stored by the first step. Protocol "https" gets the
        // slash-delimited path rules, "data" the opaque ones with no delimiter.
        const auto& protocol_regex = *pattern.components_[0].regex;
        step = matches_special_scheme(protocol_regex)
                   ? set(UrlComponent::pathname, *p.pathname, canonicalize_pathname, path_options)
                   : set(UrlComponent::pathname, *p.pathname, canonicalize_opaque_pathname,
                         compile_options);
    }
    if (step) {
        step = set(UrlComponent::search, *p.search, canonicalize_search, compile_options);
    }
    if (step) {
        step = set(UrlComponent::hash, *p.hash, canonicalize_hash, compile_options);
    }
    if (!step) {
        return std::unexpected(std::move(step.error()));
    }
    return pattern;
}

bool UrlPattern::has_regexp_groups() const {
    return std::any_of(components_.begin(), components_.end(),
                       [](const Component& component) { return component.has_regexp_groups; });
}

UrlPattern::Values UrlPattern::values_of(const UrlRecord& url) {
    return {url.scheme,
            url.username,
            url.password,
            url.host ? url.host->serialized : std::string(),
            url.port ? std::to_string(*url.port) : std::string(),
            serialize_path(url),
            url.query.value_or(""),
            url.fragment.value_or("")};
}

// Has three outcomes: an error, an empty optional at the first component that does not match, or a
// result. Without want_groups the result carries no component inputs or groups, which is enough
// for test.
UrlPattern::ExecResult UrlPattern::match(const Values& values, std::vector<UrlPatternInput> inputs,
                                         bool want_groups) const {
    UrlPatternResult result;
    result.inputs = std::move(inputs);
    for (std::size_t i = 0; i < components_.size(); ++i) {
        const Component& component = components_[i];
        // Dereferenced unchecked: compile returns a pattern only after all eight regexes are set.
        auto executed = component.regex->exec(values[i]);
        if (!executed) {
            return std::unexpected(std::move(executed.error()));
        }
        if (!*executed) {
            return std::optional<UrlPatternResult>();
        }
        if (!want_groups) {
            continue;
        }
        UrlPatternComponentResult& out = result.components[i];
        out.input = values[i];
        const auto& captures = **executed;
        // Walks the names rather than the captures, so a group that took no part in the match is
        // still listed, without a value.
        for (std::size_t g = 0; g < component.group_names.size(); ++g) {
            std::optional<std::string> value;
            if (g < captures.size() && captures[g]) {
                value = std::string(*captures[g]);
            }
            out.groups.emplace_back(component.group_names[g], std::move(value));
        }
    }
    return std::optional<UrlPatternResult>(std::move(result));
}

namespace {

// A URL text, relative to the base text when given; nullopt when either does not parse.
std::optional<UrlRecord> parse_input(std::string_view url,
                                     std::optional<std::string_view> base_url) {
    std::optional<UrlRecord> base;
    if (base_url) {
        auto parsed_base = basic_url_parse(*base_url);
        if (!parsed_base) {
            return std::nullopt;
        }
        base = std::move(*parsed_base);
    }
    // The pointer refers to the local base, which outlives the call.
    auto parsed = basic_url_parse(url, base ? &*base : nullptr);
    if (!parsed) {
        return std::nullopt;
    }
    return std::move(*parsed);
}

} // namespace

UrlPattern::ExecResult UrlPattern::exec(std::string_view url,
                                        std::optional<std::string_view> base_url) const {
    const auto parsed = parse_input(url, base_url);
    if (!parsed) {
        return std::optional<UrlPatternResult>();
    }
    // Keeps the texts as the caller gave them, not the parsed and normalised URL.
    std::vector<UrlPatternInput> inputs{std::string(url)};
    if (base_url) {
        inputs.emplace_back(std::string(*base_url));
    }
    return match(values_of(*parsed), std::move(inputs), true);
}

UrlPattern::ExecResult UrlPattern::exec(const Url& url) const {
    return match(values_of(url.record()), {url.href()}, true);
}

UrlPattern::ExecResult UrlPattern::exec(const UrlPatternInit& input) const {
    // A record that cannot be canonicalised, such as one with an invalid base URL, is no match
    // rather than an error.
    auto applied = process_url_pattern_init(input, InitType::url);
    if (!applied) {
        return std::optional<UrlPatternResult>();
    }
    // InitType::url starts every component as an empty string and later steps only replace it with
    // another string, so these dereferences hold. The order follows UrlComponent.
    const Values values{*applied->protocol, *applied->username, *applied->password,
                        *applied->hostname, *applied->port,     *applied->pathname,
                        *applied->search,   *applied->hash};
    return match(values, {input}, true);
}

namespace {

// Keeps a regex error apart from a plain false and drops the details of a match.
std::expected<bool, std::string> matched(const UrlPattern::ExecResult& result) {
    if (!result) {
        return std::unexpected(result.error());
    }
    return result->has_value();
}

} // namespace

std::expected<bool, std::string> UrlPattern::test(std::string_view url,
                                                  std::optional<std::string_view> base_url) const {
    const auto parsed = parse_input(url, base_url);
    if (!parsed) {
        return false;
    }
    return matched(match(values_of(*parsed), {}, false));
}

std::expected<bool, std::string> UrlPattern::test(const Url& url) const {
    return matched(match(values_of(url.record()), {}, false));
}

// Goes through exec to share its handling of the record, so groups are collected and then dropped.
std::expected<bool, std::string> UrlPattern::test(const UrlPatternInit& input) const {
    return matched(exec(input));
}

} // namespace zorvia::web

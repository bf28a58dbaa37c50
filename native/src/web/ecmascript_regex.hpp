#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvia::web {

// Rewrites an ECMAScript regular expression, as compiled with the "v" flag (unicode sets), into
// the PCRE2 syntax with the same meaning; fails where ECMAScript reports a syntax error.
std::expected<std::string, std::string> translate_ecmascript_regex(std::string_view pattern);

// A compiled ECMAScript ("v" flag) regular expression, run on PCRE2 with its JIT. Matching is
// bounded: work beyond a limit proportional to the subject's length is an error, never a hang.
// Matching is const and safe from several threads at once.
class EcmaRegex {
public:
    using Captures = std::vector<std::optional<std::string_view>>;

    static std::expected<EcmaRegex, std::string> compile(std::string_view pattern,
                                                         bool ignore_case);

    // The capture groups 1..n on a match, nullopt when the subject does not match.
    std::expected<std::optional<Captures>, std::string> exec(std::string_view subject) const;

    // Whether the subject matches; the same bounds as exec.
    std::expected<bool, std::string> test(std::string_view subject) const;

private:
    struct Compiled;
    explicit EcmaRegex(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}

    std::shared_ptr<const Compiled> compiled_;
};

} // namespace zorvia::web

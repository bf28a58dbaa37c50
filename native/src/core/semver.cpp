/*
 * Parses strict semantic versions, writes them back and puts them in order. parse cuts the text
 * from the right: build metadata at the first '+', then the pre-release at the first '-' of what
 * remains, and the rest must be three numbers. The comparison goes the other way, from the numbers
 * through the pre-release to the build metadata, and stops at the first difference. Identifiers
 * are kept as text, so their digits can be of any length.
 */
#include "core/semver.hpp"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace zorvia::core {
namespace {

// Empty text does not count as digits, so the empty parts split makes of "1..2" are refused by
// parse_number.
bool is_digits(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '-';
    });
}

std::expected<std::uint64_t, std::string> parse_number(std::string_view text,
                                                       std::string_view what) {
    if (!is_digits(text)) {
        return std::unexpected("invalid " + std::string(what) + " version number `" +
                               std::string(text) + "`");
    }
    if (text.size() > 1 && text.front() == '0') {
        return std::unexpected("invalid leading zero in " + std::string(what) + " version number");
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The text is known to be all digits, so overflow is what can fail here: 18446744073709551615
    // still fits, one more does not.
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::unexpected("value of " + std::string(what) + " version number is too large");
    }
    return value;
}

// The parts are views into `text` and are valid only as long as its characters are. Empty parts
// are kept, and empty text gives one empty part.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto next = text.find(separator, start);
        // For the last part `next` is npos, and substr cuts the oversized count down to what is
        // left.
        parts.push_back(text.substr(start, next - start));
        if (next == std::string_view::npos) {
            return parts;
        }
        start = next + 1;
    }
}

std::expected<std::vector<std::string>, std::string>
parse_identifiers(std::string_view text, bool forbid_numeric_leading_zero, std::string_view what) {
    std::vector<std::string> identifiers;
    for (const auto part : split(text, '.')) {
        if (!is_identifier(part)) {
            return std::unexpected("invalid " + std::string(what) + " identifier `" +
                                   std::string(part) + "`");
        }
        // With the flag set "01" is refused, while "0" and "01a" pass. Build metadata is parsed
        // without it and may hold "01".
        if (forbid_numeric_leading_zero && is_digits(part) && part.size() > 1 &&
            part.front() == '0') {
            return std::unexpected("invalid leading zero in " + std::string(what) + " identifier");
        }
        identifiers.emplace_back(part);
    }
    return identifiers;
}

// Numeric identifiers rank below alphanumeric ones and compare by value; for build metadata
// equal values are ordered by length (fewer leading zeros first).
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
    const bool a_numeric = is_digits(a);
    const bool b_numeric = is_digits(b);
    if (a_numeric && b_numeric) {
        // Compares by value without converting, so long numbers cannot overflow. With leading
        // zeros gone the longer one is larger: "10" beats "9" by length, and equal lengths compare
        // digit by digit. A string of zeros trims to nothing, so "0" and "00" are equal here and
        // their full length puts "0" first.
        const auto a_trimmed =
            std::string_view(a).substr(std::min(a.find_first_not_of('0'), a.size()));
        const auto b_trimmed =
            std::string_view(b).substr(std::min(b.find_first_not_of('0'), b.size()));
        if (a_trimmed.size() != b_trimmed.size()) {
            return a_trimmed.size() <=> b_trimmed.size();
        }
        if (const auto order = a_trimmed.compare(b_trimmed); order != 0) {
            return order <=> 0;
        }
        return a.size() <=> b.size();
    }
    if (a_numeric != b_numeric) {
        return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    return a.compare(b) <=> 0;
}

std::strong_ordering compare_lists(const std::vector<std::string>& a,
                                   const std::vector<std::string>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (const auto order = compare_identifier(a[i], b[i]); std::is_neq(order)) {
            return order;
        }
    }
    // When all shared positions are equal, the shorter list comes first: "rc" ranks below "rc.1".
    return a.size() <=> b.size();
}

} // namespace

std::expected<SemVer, std::string> SemVer::parse(std::string_view text) {
    if (text.empty()) {
        return std::unexpected(std::string("empty string, expected a semver version"));
    }
    SemVer version;
    std::string_view core = text;
    // The '+' has to be found before the '-', because build metadata may contain dashes:
    // "1.0.0+a-b" has no pre-release.
    if (const auto plus = core.find('+'); plus != std::string_view::npos) {
        auto build = parse_identifiers(core.substr(plus + 1), false, "build metadata");
        if (!build) {
            return std::unexpected(build.error());
        }
        version.build = std::move(*build);
        core = core.substr(0, plus);
    }
    // Only the first dash separates; later ones belong to the identifiers, as in "1.0.0-a-b".
    // Nothing after the dash gives one empty identifier, which is refused.
    if (const auto dash = core.find('-'); dash != std::string_view::npos) {
        auto pre = parse_identifiers(core.substr(dash + 1), true, "pre-release");
        if (!pre) {
            return std::unexpected(pre.error());
        }
        version.pre_release = std::move(*pre);
        core = core.substr(0, dash);
    }
    const auto numbers = split(core, '.');
    // The loop below pairs the parts with names and fields by index, so there must be exactly
    // three.
    if (numbers.size() != 3) {
        return std::unexpected("unexpected end of input while parsing version `" +
                               std::string(text) + "`, expected MAJOR.MINOR.PATCH");
    }
    const std::string_view names[] = {"major", "minor", "patch"};
    std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
    for (std::size_t i = 0; i < 3; ++i) {
        auto number = parse_number(numbers[i], names[i]);
        if (!number) {
            return std::unexpected(number.error());
        }
        *fields[i] = *number;
    }
    return version;
}

std::string SemVer::to_string() const {
    std::string text =
        std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(patch);
    // Puts `lead` before the first identifier and a dot before each later one; an empty list adds
    // nothing, not even the lead.
    const auto append = [&text](char lead, const std::vector<std::string>& identifiers) {
        for (std::size_t i = 0; i < identifiers.size(); ++i) {
            text += i == 0 ? lead : '.';
            text += identifiers[i];
        }
    };
    append('-', pre_release);
    append('+', build);
    return text;
}

// Gives 1.0.0-rc.1 < 1.0.0 < 1.0.0+1.
std::strong_ordering SemVer::operator<=>(const SemVer& other) const {
    if (const auto order =
            std::tie(major, minor, patch) <=> std::tie(other.major, other.minor, other.patch);
        std::is_neq(order)) {
        return order;
    }
    // A release ranks above its pre-releases.
    if (pre_release.empty() != other.pre_release.empty()) {
        // compare_lists alone would put the empty list first and so rank 1.0.0 below 1.0.0-rc.
        return pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    if (const auto order = compare_lists(pre_release, other.pre_release); std::is_neq(order)) {
        return order;
    }
    return compare_lists(build, other.build);
}

} // namespace zorvia::core

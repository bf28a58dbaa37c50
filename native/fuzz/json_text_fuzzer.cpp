// Arbitrary bytes as JSON text, read by ours and by nlohmann: both accept or both refuse, with
// identical values (number types included); the only refusals of ours that nlohmann accepts are
// nesting deeper than json_max_depth and text after a NUL byte that ends nlohmann's reading.
// Whatever is accepted is written back: nlohmann reads the text as the same value, the text is
// nlohmann's own when no double is involved, and ours reads it back identically. The bytes are
// also written as one string, which must match nlohmann's replacement of invalid UTF-8.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_parse.hpp"
#include "core/json_test_support.hpp"
#include "core/json_write.hpp"

namespace {

using zorvia::core::testing::identical;

// Deepest nesting of a text nlohmann accepted (so its strings are well formed).
std::size_t nesting_of(std::string_view text) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool in_string = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (in_string) {
            if (c == '\\') {
                ++at;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        } else if (c == '\0') {
            break;
        }
    }
    return deepest;
}

template <typename Json>
bool holds_double(const Json& value) {
    if (value.is_number_float()) {
        return true;
    }
    if (value.is_structured()) {
        for (const auto& item : value) {
            if (holds_double(item)) {
                return true;
            }
        }
    }
    return false;
}

// What reading the written text gives: JSON text has one spelling for a number that is not
// negative, so an integer of zero ("-0") comes back unsigned, as it does through nlohmann.
template <typename Json>
void as_read_back(Json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned() &&
        value.template get<std::int64_t>() >= 0) {
        value = value.template get<std::uint64_t>();
    } else if (value.is_structured()) {
        for (auto& item : value) {
            as_read_back(item);
        }
    }
}

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

template <typename Json>
std::optional<Json> nlohmann_parse(std::string_view text) {
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const typename Json::exception&) {
        return std::nullopt;
    }
}

template <typename Json, typename Parse>
void differential(std::string_view text, Parse parse) {
    const auto ours = parse(text);
    const auto theirs = nlohmann_parse<Json>(text);
    if (!ours) {
        if (!theirs) {
            return;
        }
        const std::string& error = ours.error();
        if (error.starts_with("JSON nested deeper than ")) {
            check(nesting_of(text) > zorvia::core::json_max_depth);
            return;
        }
        // nlohmann stops at a NUL byte after the value; the text before it must agree.
        constexpr std::string_view prefix = "JSON syntax error at byte ";
        check(error.starts_with(prefix) && error.ends_with(": unexpected text after the value"));
        const auto at = std::stoul(error.substr(prefix.size()));
        check(at < text.size() && text[at] == '\0');
        const auto before = parse(text.substr(0, at));
        check(before.has_value() && identical(*before, *theirs));
        return;
    }
    check(theirs.has_value() && identical(*ours, *theirs));

    const std::string written = zorvia::core::write_json(*ours);
    if (!holds_double(*ours)) {
        check(written == ours->dump(-1, ' ', false, Json::error_handler_t::replace));
    }
    Json expected = *ours;
    as_read_back(expected);
    const auto read_by_nlohmann = nlohmann_parse<Json>(written);
    check(read_by_nlohmann.has_value() && identical(*read_by_nlohmann, expected));
    const auto read_by_ours = parse(written);
    check(read_by_ours.has_value() && identical(*read_by_ours, expected));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    differential<nlohmann::json>(text, zorvia::core::parse_json);
    differential<nlohmann::ordered_json>(text, zorvia::core::parse_ordered_json);

    const nlohmann::json string(std::string{text});
    const std::string written = zorvia::core::write_json(string);
    check(written == string.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    check(nlohmann::json::accept(written));
    return 0;
}

/*
 * Converts between form-encoded text and an ordered list of name/value pairs. Parsing cuts the
 * input at '&', splits a piece at its first '=' and decodes both halves to UTF-8; serialising
 * encodes code point by code point and joins the pairs again. Order and duplicate names are kept.
 */
#include "web/form_urlencoded.hpp"

#include <algorithm>

#include "web/percent_decode.hpp"
#include "web/percent_encode.hpp"
#include "web/unicode.hpp"

namespace zorvia::web {

namespace {

std::string decode_form_part(std::string_view part) {
    // Plus signs become spaces before percent-decoding, so an encoded plus survives: "a+b%2Bc"
    // gives "a b+c".
    std::string spaced(part);
    std::replace(spaced.begin(), spaced.end(), '+', ' ');
    return replace_invalid_utf8(percent_decode_bytes(spaced));
}

void append_form_encoded(std::string& out, std::string_view text) {
    for (const char32_t c : utf8_to_code_points(text)) {
        if (c == ' ') {
            out.push_back('+');
        } else {
            append_percent_encoded(out, c, EncodeSet::form_urlencoded);
        }
    }
}

} // namespace

FormEntries parse_form_urlencoded(std::string_view input) {
    FormEntries entries;
    std::size_t start = 0;
    // The last piece sets start to size + 1, which ends the loop. Empty pieces, as in "a=1&&b=2",
    // are skipped.
    while (start <= input.size()) {
        std::size_t end = input.find('&', start);
        if (end == std::string_view::npos) {
            end = input.size();
        }
        const std::string_view sequence = input.substr(start, end - start);
        if (!sequence.empty()) {
            const std::size_t equals = sequence.find('=');
            const std::string_view name = sequence.substr(0, equals);
            const std::string_view value =
                equals == std::string_view::npos ? std::string_view{} : sequence.substr(equals + 1);
            entries.emplace_back(decode_form_part(name), decode_form_part(value));
        }
        start = end + 1;
    }
    return entries;
}

std::string serialize_form_urlencoded(const FormEntries& entries) {
    std::string out;
    for (const auto& [name, value] : entries) {
        // An entry writes at least its '=', even with an empty name and value, so this test is
        // reliable.
        if (!out.empty()) {
            out.push_back('&');
        }
        append_form_encoded(out, name);
        out.push_back('=');
        append_form_encoded(out, value);
    }
    return out;
}

} // namespace zorvia::web

/*
 * Turns JSON text into a nlohmann value in one forward pass, without recursion. A cursor moves
 * through the text while a loop passes on the slot that the next value goes into: reading a value
 * fills its slot, then finished containers are closed and the next element or member slot is made.
 * A stack of open containers stands in for the call stack and has a fixed depth limit. The first
 * refusal stores its text and ends the loop with a null slot, as a complete text does, so the
 * stored text decides the outcome.
 */
#include "core/json_parse.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <system_error>
#include <utility>
#include <vector>

#include "core/hex_digit.hpp"
#include "core/json_string_scan.hpp"
#include "core/utf8.hpp"

namespace zorvia::core {
namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

constexpr bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

constexpr int hex_value(char c) {
    return hex_digit_value(static_cast<unsigned char>(c));
}

// Callers pass no surrogates and nothing above 0x10FFFF, so four bytes suffice. For example 0x20AC
// takes the three-byte branch: 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C give E2 82 AC.
void append_utf8(std::string& out, std::uint32_t code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6U));
        out += static_cast<char>(0x80 | (code_point & 0x3FU));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12U));
        out += static_cast<char>(0x80 | ((code_point >> 6U) & 0x3FU));
        out += static_cast<char>(0x80 | (code_point & 0x3FU));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18U));
        out += static_cast<char>(0x80 | ((code_point >> 12U) & 0x3FU));
        out += static_cast<char>(0x80 | ((code_point >> 6U) & 0x3FU));
        out += static_cast<char>(0x80 | (code_point & 0x3FU));
    }
}

// std::from_chars leaves the value alone when the number is out of range, without saying at
// which end. Out of range means it rounds to zero or to infinity, so the position of its first
// significant digit tells: at or above the units it is huge, below them it is tiny.
bool overflows_double(std::string_view number) {
    // Caps the counters so that a very long run of digits cannot overflow them: even 2^40 times
    // ten plus a digit fits easily in 64 bits, and so does the final sum.
    constexpr std::int64_t saturation = std::int64_t{1} << 40;
    std::size_t at = number.starts_with('-') ? 1 : 0;
    std::int64_t integer_digits = 0;
    std::int64_t first_significant = 0; // decimal position, 0 for the units
    bool found = false;
    for (; at < number.size() && is_digit(number[at]); ++at) {
        if (!found && number[at] != '0') {
            found = true;
            first_significant = integer_digits;
        }
        integer_digits = std::min(integer_digits + 1, saturation);
    }
    // Turns the index counted from the left into a place counted from the units: in 123 the first
    // digit has index 0, and 3 - 1 - 0 gives 2, the hundreds.
    if (found) {
        first_significant = integer_digits - 1 - first_significant;
    }
    if (at < number.size() && number[at] == '.') {
        ++at;
        // Places after the point count down from -1, the tenths, so 0.001 yields -3.
        for (std::int64_t place = -1; at < number.size() && is_digit(number[at]); ++at) {
            if (!found && number[at] != '0') {
                found = true;
                first_significant = place;
            }
            place = std::max(place - 1, -saturation);
        }
    }
    std::int64_t exponent = 0;
    if (at < number.size() && (number[at] == 'e' || number[at] == 'E')) {
        ++at;
        // Reading past the 'e' without a bounds check relies on read_number having already
        // required a digit in the exponent. The digit loop below likewise expects nothing but
        // digits up to the end.
        const bool negative = number[at] == '-';
        if (number[at] == '-' || number[at] == '+') {
            ++at;
        }
        for (; at < number.size(); ++at) {
            exponent = std::min(exponent * 10 + (number[at] - '0'), saturation);
        }
        if (negative) {
            exponent = -exponent;
        }
    }
    // 1e400 gives 0 + 400 and is huge; 0.001e-400 gives -3 - 400 and is tiny. A number with no
    // significant digit is zero whatever its exponent.
    return found && first_significant + exponent >= 0;
}

// Meant for one read: the cursor, the stack and the error are not reset. It holds a view, so the
// text must outlive the reader.
template <typename Json>
class JsonReader {
public:
    explicit JsonReader(std::string_view text) : text_(text) {}

    std::expected<Json, std::string> read() {
        // The cursor starts behind the mark, but reported offsets still count its three bytes.
        if (text_.starts_with(byte_order_mark)) {
            at_ = byte_order_mark.size();
        }
        skip_whitespace();
        if (at_ == text_.size()) {
            return std::unexpected(syntax_error(at_, "the text holds no value"));
        }
        Json root;
        for (Json* slot = &root; slot != nullptr;) {
            slot = read_value(*slot);
        }
        // A null slot ends the loop on success and on refusal alike. Each refusal leaves a
        // non-empty text here, so an empty one means the value is complete; otherwise the partly
        // filled root is dropped.
        if (!error_.empty()) {
            return std::unexpected(std::move(error_));
        }
        return root;
    }

private:
    using Array = typename Json::array_t;
    using Object = typename Json::object_t;

    std::string_view text_;
    // Offset of the next unread byte.
    std::size_t at_ = 0;
    // Arrays and objects still open, outermost first. Each one's storage stays put while it is
    // open, because only the innermost container ever grows.
    std::vector<Json*> open_;
    // Text of the refusal that stopped the reading; empty as long as there is none.
    std::string error_;

    static std::string syntax_error(std::size_t at, std::string_view reason) {
        return "JSON syntax error at byte " + std::to_string(at) + ": " + std::string(reason);
    }

    // Records the refusal; nullptr so that slot-returning steps can return it directly.
    std::nullptr_t fail(std::size_t at, std::string_view reason) {
        error_ = syntax_error(at, reason);
        return nullptr;
    }

    // The counterpart of fail for steps that report success as a bool.
    bool refuse(std::size_t at, std::string_view reason) {
        fail(at, reason);
        return false;
    }

    std::nullptr_t fail_at_end() { return fail(at_, "unexpected end of the text"); }

    void skip_whitespace() {
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
                return;
            }
            ++at_;
        }
    }

    // Reads the value at `at_` (whitespace skipped) into `slot` and returns the slot of the next
    // value: the first one of a container it opens, or the one after it. Returns nullptr when
    // the text is complete or refused (with error_ set).
    Json* read_value(Json& slot) {
        // Reached when the text stops where a value is due, as in "[1," or after a colon.
        if (at_ == text_.size()) {
            return fail_at_end();
        }
        bool read = false;
        switch (text_[at_]) {
        case '{':
        case '[':
            return open_container(slot);
        case '"': {
            std::string text;
            read = read_string(text);
            if (read) {
                slot = std::move(text);
            }
            break;
        }
        case 't':
            read = read_literal(slot, "true", Json(true));
            break;
        case 'f':
            read = read_literal(slot, "false", Json(false));
            break;
        case 'n':
            read = read_literal(slot, "null", Json(nullptr));
            break;
        default:
            // A closing bracket after a comma also ends up here, so "[1,]" is refused.
            if (text_[at_] != '-' && !is_digit(text_[at_])) {
                return fail(at_, "expected a value");
            }
            read = read_number(slot);
        }
        return read ? after_value() : nullptr;
    }

    bool read_literal(Json& slot, std::string_view word, Json value) {
        // substr stops at the end of the text, so a shortened "tru" compares unequal. Characters
        // that follow a full match, as in "truex", are left for after_value to refuse.
        if (text_.substr(at_, word.size()) != word) {
            return refuse(at_, "invalid literal, expected " + std::string(word));
        }
        at_ += word.size();
        slot = std::move(value);
        return true;
    }

    Json* open_container(Json& slot) {
        // Tested before the new container is added and before the check for an empty one: with 512
        // open, a 513th is refused even if it is "[]".
        if (open_.size() >= json_max_depth) {
            error_ = "JSON nested deeper than " + std::to_string(json_max_depth) +
                     " levels at byte " + std::to_string(at_);
            return nullptr;
        }
        const bool is_array = text_[at_] == '[';
        // Assigning a fresh container also discards what an earlier member with the same key left
        // in the slot, so repeated objects are replaced, not merged.
        slot = Json(is_array ? Json::value_t::array : Json::value_t::object);
        ++at_;
        skip_whitespace();
        // An empty container is finished at once and never goes on the stack. This is the one
        // place where a closing bracket may come without an element or member before it.
        if (at_ < text_.size() && text_[at_] == (is_array ? ']' : '}')) {
            ++at_;
            return after_value();
        }
        open_.push_back(&slot);
        if (is_array) {
            return &slot.template get_ref<Array&>().emplace_back();
        }
        return member_slot(slot);
    }

    // Closes every container that ends after a complete value and returns the slot of the next
    // value, or nullptr when the text is complete (or refused).
    Json* after_value() {
        // Each round closes at most one container. After the 1 in "[[1]]" the first round pops the
        // inner array, the second the outer one, and the third finds the stack empty and the text
        // at its end.
        for (;;) {
            skip_whitespace();
            if (open_.empty()) {
                return at_ == text_.size() ? nullptr : fail(at_, "unexpected text after the value");
            }
            if (at_ == text_.size()) {
                return fail_at_end();
            }
            Json& container = *open_.back();
            const char c = text_[at_];
            if (container.is_array()) {
                if (c == ',') {
                    ++at_;
                    skip_whitespace();
                    // Growing the array may move its finished elements, which is harmless because
                    // the stack holds no pointer to them: they are closed, and this array is the
                    // innermost open container.
                    return &container.template get_ref<Array&>().emplace_back();
                }
                if (c != ']') {
                    return fail(at_, "expected ',' or ']' after an array element");
                }
            } else {
                if (c == ',') {
                    ++at_;
                    skip_whitespace();
                    return member_slot(container);
                }
                if (c != '}') {
                    return fail(at_, "expected ',' or '}' after an object member");
                }
            }
            ++at_;
            open_.pop_back();
        }
    }

    // Reads `"key":` at `at_` and returns the member's slot. A repeated key reuses its member,
    // so the later value wins and an ordered object keeps the key where it first appeared.
    Json* member_slot(Json& object) {
        if (at_ == text_.size()) {
            return fail_at_end();
        }
        // Also refuses a trailing comma in an object, since '}' is not a quote.
        if (text_[at_] != '"') {
            return fail(at_, "expected a string as an object key");
        }
        std::string key;
        if (!read_string(key)) {
            return nullptr;
        }
        skip_whitespace();
        if (at_ == text_.size()) {
            return fail_at_end();
        }
        if (text_[at_] != ':') {
            return fail(at_, "expected ':' after an object key");
        }
        ++at_;
        skip_whitespace();
        auto& members = object.template get_ref<Object&>();
        // The std::map behind nlohmann::json has try_emplace, which returns the existing member
        // for a repeated key. The ordered object keeps its members in a vector and takes the other
        // branch.
        if constexpr (requires { members.try_emplace(std::move(key)); }) {
            return &members.try_emplace(std::move(key)).first->second;
        } else {
            // emplace_back alone would store a repeated key twice, so the members are searched
            // first. Each new key is compared with those already read.
            for (auto& member : members) {
                if (member.first == key) {
                    return &member.second;
                }
            }
            return &members.emplace_back(std::move(key), Json()).second;
        }
    }

    // Reads the string whose opening quote is at `at_`: each run up to the next quote, backslash
    // or control character has its UTF-8 checked and is appended at once.
    bool read_string(std::string& out) {
        // Kept so that an unclosed string is reported at its opening quote and not at the end of
        // the text.
        const std::size_t opening = at_;
        const char* const begin = text_.data();
        const char* const end = begin + text_.size();
        const char* at = begin + at_ + 1;
        for (;;) {
            const auto [special, ascii] = scan_json_string_run(at, end);
            const std::string_view run(at, static_cast<std::size_t>(special - at));
            // Checking run by run is sound because quotes, backslashes and control characters are
            // single ASCII bytes and cannot lie inside a well-formed multi-byte character. The
            // reported offset is that of the first byte outside the well-formed part.
            if (!ascii) {
                const std::size_t well_formed = utf8_well_formed_prefix(run);
                if (well_formed != run.size()) {
                    return refuse(static_cast<std::size_t>(at - begin) + well_formed,
                                  "invalid UTF-8 in a string");
                }
            }
            // Appended before the closing quote is known to exist, so `out` may hold a partial
            // string on refusal; both callers pass a local string and drop it then.
            out += run;
            if (special == end) {
                return refuse(opening, "string not closed");
            }
            const auto offset = static_cast<std::size_t>(special - begin);
            if (*special == '"') {
                at_ = offset + 1;
                return true;
            }
            if (*special != '\\') {
                return refuse(offset, "unescaped control character in a string");
            }
            std::size_t next = offset;
            if (!read_escape(next, opening, out)) {
                return false;
            }
            at = begin + next;
        }
    }

    // Four hex digits at `at`, or -1.
    long hex4(std::size_t at) const {
        if (text_.size() - at < 4) {
            return -1;
        }
        long value = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const int digit = hex_value(text_[at + i]);
            if (digit < 0) {
                return -1;
            }
            value = value * 16 + digit;
        }
        return value;
    }

    // Decodes the escape whose backslash is at `at` and moves `at` past it.
    bool read_escape(std::size_t& at, std::size_t opening, std::string& out) {
        // A backslash as the last byte has nothing to escape, and the read of the next character
        // below would run past the text.
        if (at + 1 == text_.size()) {
            return refuse(opening, "string not closed");
        }
        const char kind = text_[at + 1];
        switch (kind) {
        case '"':
        case '\\':
        case '/':
            out += kind;
            break;
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'u':
            // Returns directly because the step moves `at` itself, by 6 or 12 bytes instead of the
            // 2 used below.
            return read_unicode_escape(at, out);
        default:
            return refuse(at, "invalid escape in a string");
        }
        at += 2;
        return true;
    }

    bool read_unicode_escape(std::size_t& at, std::string& out) {
        const long unit = hex4(at + 2);
        if (unit < 0) {
            return refuse(at, "expected four hex digits after \\u");
        }
        auto code_point = static_cast<std::uint32_t>(unit);
        std::size_t length = 6;
        // A low surrogate can only be the second half of a pair, which is consumed together with
        // its first half below.
        if (code_point >= 0xDC00 && code_point <= 0xDFFF) {
            return refuse(at, "unpaired surrogate escape in a string");
        }
        if (code_point >= 0xD800 && code_point <= 0xDBFF) {
            const std::size_t low_at = at + 6;
            // hex4 has found four digits, so `low_at` is at most the text size and substr cannot
            // throw.
            if (text_.substr(low_at, 2) != "\\u") {
                return refuse(at, "unpaired surrogate escape in a string");
            }
            const long low = hex4(low_at + 2);
            if (low < 0) {
                return refuse(low_at, "expected four hex digits after \\u");
            }
            if (low < 0xDC00 || low > 0xDFFF) {
                return refuse(at, "unpaired surrogate escape in a string");
            }
            code_point = 0x10000 + ((code_point - 0xD800) << 10U) +
                         (static_cast<std::uint32_t>(low) - 0xDC00);
            length = 12;
        }
        append_utf8(out, code_point);
        at += length;
        return true;
    }

    // Moves `at` past the digits and returns false if there was none.
    bool read_digits(std::size_t& at) const {
        const std::size_t first = at;
        while (at < text_.size() && is_digit(text_[at])) {
            ++at;
        }
        return at != first;
    }

    // RFC 8259 number. Integers become number_unsigned (not negative) or number_integer
    // (negative) while they fit, as nlohmann does; everything else a correctly rounded double.
    bool read_number(Json& slot) {
        const std::size_t start = at_;
        std::size_t at = at_;
        const bool negative = text_[at] == '-';
        if (negative) {
            ++at;
        }
        if (at < text_.size() && text_[at] == '0') {
            ++at;
            if (at < text_.size() && is_digit(text_[at])) {
                return refuse(start, "leading zero in a number");
            }
        } else if (!read_digits(at)) {
            return refuse(at, "expected a digit after '-'");
        }
        bool integral = true;
        if (at < text_.size() && text_[at] == '.') {
            ++at;
            if (!read_digits(at)) {
                return refuse(at, "expected a digit after '.'");
            }
            integral = false;
        }
        if (at < text_.size() && (text_[at] == 'e' || text_[at] == 'E')) {
            ++at;
            if (at < text_.size() && (text_[at] == '+' || text_[at] == '-')) {
                ++at;
            }
            if (!read_digits(at)) {
                return refuse(at, "expected a digit in the exponent");
            }
            integral = false;
        }
        // The grammar is checked from here on; what remains is the conversion, and a refusal there
        // points back to the start of the number.
        at_ = at;
        const char* const first = text_.data() + start;
        const char* const last = text_.data() + at;
        if (integral) {
            if (negative) {
                std::int64_t value = 0;
                // The lowest 64-bit value, -9223372036854775808, still fits; anything below it
                // falls through to double. "-0" becomes the integer 0, while "-0.0" keeps its sign
                // as a double.
                if (std::from_chars(first, last, value).ec == std::errc{}) {
                    slot = static_cast<typename Json::number_integer_t>(value);
                    return true;
                }
            } else {
                std::uint64_t value = 0;
                // 18446744073709551615 still fits; one more falls through and becomes a rounded
                // double.
                if (std::from_chars(first, last, value).ec == std::errc{}) {
                    slot = static_cast<typename Json::number_unsigned_t>(value);
                    return true;
                }
            }
        }
        double value = 0;
        // Too large is refused, but too small is accepted as zero with the sign kept: "-1e-400"
        // gives -0.0.
        if (std::from_chars(first, last, value).ec == std::errc::result_out_of_range) {
            if (overflows_double(std::string_view(first, last))) {
                error_ = "JSON number out of range at byte " + std::to_string(start) +
                         ": it is too large for a double";
                return false;
            }
            value = negative ? -0.0 : 0.0;
        }
        slot = static_cast<typename Json::number_float_t>(value);
        return true;
    }
};

} // namespace

// Members end up sorted by key, as nlohmann::json stores them.
std::expected<nlohmann::json, std::string> parse_json(std::string_view text) {
    return JsonReader<nlohmann::json>(text).read();
}

// Members keep the order in which their keys first appear in the text.
std::expected<nlohmann::ordered_json, std::string> parse_ordered_json(std::string_view text) {
    return JsonReader<nlohmann::ordered_json>(text).read();
}

} // namespace zorvia::core

/*
 * Turns a nlohmann JSON value into compact text appended to the caller's string. JsonWriter drives
 * the walk: write_item writes a scalar or opens a container, and after_item closes finished
 * containers and picks the next item, until it returns nullptr. Strings and object keys go through
 * append_string, numbers through std::to_chars. The writer holds pointers and iterators into the
 * value, so the value must not change while it is being written.
 */
#include "core/json_write.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/json_string_scan.hpp"
#include "core/utf8.hpp"

namespace zorvia::core {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

template <typename Number>
void append_number(std::string& out, Number number) {
    // The longest 64-bit integer, -9223372036854775808, takes 20 characters, so to_chars has room
    // for it and its error code is not looked at.
    std::array<char, 32> digits{};
    const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), number);
    out.append(digits.data(), written.ptr);
}

void append_double(std::string& out, double number) {
    // to_chars would write "inf" or "nan" here, which JSON has no tokens for.
    if (!std::isfinite(number)) {
        out += "null";
        return;
    }
    std::array<char, 32> digits{};
    const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), number);
    const std::string_view text(digits.data(), written.ptr);
    out += text;
    // Shortest form of an integral double has neither: keep it a float when read back.
    if (text.find_first_of(".e") == std::string_view::npos) {
        // 5.0 leaves to_chars as "5" and becomes "5.0", while 1e+30 already has an exponent and
        // stays as it is.
        out += ".0";
    }
}

void append_escaped(std::string& out, unsigned char byte) {
    static constexpr std::string_view hex = "0123456789abcdef";
    switch (byte) {
    case '"':
        out += "\\\"";
        break;
    case '\\':
        out += "\\\\";
        break;
    case '\b':
        out += "\\b";
        break;
    case '\f':
        out += "\\f";
        break;
    case '\n':
        out += "\\n";
        break;
    case '\r':
        out += "\\r";
        break;
    case '\t':
        out += "\\t";
        break;
    default: {
        const std::array<char, 6> escape{'\\', 'u', '0', '0', hex[byte >> 4U], hex[byte & 0xFU]};
        out.append(escape.data(), escape.size());
    }
    }
}

// Bytes that need no escaping go out a run at a time; within a run, an ill-formed UTF-8
// sequence is replaced by one U+FFFD per maximal subpart, as nlohmann's replace handler does.
void append_string(std::string& out, std::string_view text) {
    // Room for the text and its two quotes; escapes and replacements can still make the string
    // grow beyond this.
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* at = begin;
    for (;;) {
        const auto [special, ascii] = scan_json_string_run(at, end);
        // A pure ASCII run is well-formed UTF-8 by definition, so it is copied whole and the
        // checking loop below is skipped.
        if (ascii) {
            out.append(at, special);
            at = special;
        }
        while (at != special) {
            // Copies up to the first ill-formed sequence, then replaces that sequence and goes on
            // behind it. For the bytes 'a', 0xFF, 'b' that is "a", one U+FFFD, then "b". The loop
            // ends on equality, so `at` must land on `special` and not step past it.
            const std::size_t well_formed = utf8_well_formed_prefix(
                std::string_view(at, static_cast<std::size_t>(special - at)));
            out.append(at, well_formed);
            at += well_formed;
            if (at != special) {
                out += replacement_character;
                at += utf8_maximal_subpart_length(text, static_cast<std::size_t>(at - begin));
            }
        }
        // A run that stops before the end stopped at a byte to escape; one that reaches the end
        // leaves nothing to escape. Empty text leaves here at once and gives just the two quotes.
        if (at == end) {
            break;
        }
        append_escaped(out, static_cast<unsigned char>(*at));
        ++at;
    }
    out += '"';
}

// Bytes 1 and 255 with subtype 5 give {"bytes":[1,255],"subtype":5}.
template <typename Binary>
void append_binary(std::string& out, const Binary& binary) {
    out += "{\"bytes\":[";
    bool first = true;
    for (const auto byte : binary) {
        if (!first) {
            out += ',';
        }
        first = false;
        append_number(out, static_cast<unsigned>(byte));
    }
    out += "],\"subtype\":";
    if (binary.has_subtype()) {
        append_number(out, binary.subtype());
    } else {
        out += "null";
    }
    out += '}';
}

// Walks the value with its own stack rather than recursion, so that no nesting depth can
// overflow the thread's stack.
template <typename Json>
class JsonWriter {
public:
    explicit JsonWriter(std::string& out) : out_(out) {}

    // Each turn handles one item and learns the next. For [1,{"a":2}] the items are the array, 1,
    // the object and 2, after which nullptr ends the loop.
    void write(const Json& root) {
        const Json* item = &root;
        while (item != nullptr) {
            item = write_item(*item);
        }
    }

private:
    using Array = typename Json::array_t;
    using Object = typename Json::object_t;

    // An array or object being written, with the position of its next element or member.
    struct Open {
        // The container's type tells which of the two iterators is in use; the other is
        // value-initialised and is not read.
        const Json* container;
        typename Array::const_iterator next_element;
        typename Object::const_iterator next_member;
    };

    std::string& out_;
    // Innermost container last, so the size is the current nesting depth.
    std::vector<Open> open_;

    // Writes `item`, or opens it when it is a non-empty container; returns the next item.
    const Json* write_item(const Json& item) {
        using Type = typename Json::value_t;
        switch (item.type()) {
        case Type::array: {
            const auto& elements = item.template get_ref<const Array&>();
            // An empty container is written whole and never opened, since front() below needs at
            // least one element.
            if (elements.empty()) {
                out_ += "[]";
                break;
            }
            out_ += '[';
            // The first element is returned right away, so the saved position starts at the
            // second, which is already end() for a single element.
            open_.push_back({&item, std::next(elements.begin()), {}});
            return &elements.front();
        }
        case Type::object: {
            const auto& members = item.template get_ref<const Object&>();
            if (members.empty()) {
                out_ += "{}";
                break;
            }
            out_ += '{';
            open_.push_back({&item, {}, std::next(members.begin())});
            // The key and colon must be out before the value is, so member writes them and hands
            // back only the value.
            return member(*members.begin());
        }
        case Type::string:
            append_string(out_, item.template get_ref<const typename Json::string_t&>());
            break;
        case Type::boolean:
            out_ += item.template get<bool>() ? "true" : "false";
            break;
        case Type::number_integer:
            append_number(out_, item.template get<typename Json::number_integer_t>());
            break;
        case Type::number_unsigned:
            append_number(out_, item.template get<typename Json::number_unsigned_t>());
            break;
        case Type::number_float:
            append_double(out_, item.template get<typename Json::number_float_t>());
            break;
        case Type::binary:
            append_binary(out_, item.get_binary());
            break;
        case Type::discarded:
            out_ += "<discarded>";
            break;
        case Type::null:
            out_ += "null";
            break;
        }
        // Reached after a scalar or an empty container; a container that was opened has already
        // returned its first item.
        return after_item();
    }

    const Json* member(const typename Object::value_type& entry) {
        append_string(out_, entry.first);
        out_ += ':';
        return &entry.second;
    }

    // Closes every container whose last item was just written; returns the next item, or
    // nullptr when the value is complete.
    const Json* after_item() {
        while (!open_.empty()) {
            Open& top = open_.back();
            if (top.container->is_array()) {
                if (top.next_element != top.container->template get_ref<const Array&>().end()) {
                    out_ += ',';
                    // The position moves on before the item is returned, so the next visit to this
                    // container finds the following element or end(). `top` is not used after
                    // this, as writing the item may push to open_ and move its entries.
                    return &*top.next_element++;
                }
                out_ += ']';
            } else {
                if (top.next_member != top.container->template get_ref<const Object&>().end()) {
                    out_ += ',';
                    return member(*top.next_member++);
                }
                out_ += '}';
            }
            // A closed container is itself a finished item of its parent, so the loop goes on
            // there: after the 1 in [[1]] both brackets are closed in one call.
            open_.pop_back();
        }
        return nullptr;
    }
};

} // namespace

// Members come out in the object's own iteration order, which for nlohmann::json is sorted by key.
void append_json(std::string& out, const nlohmann::json& value) {
    JsonWriter<nlohmann::json>(out).write(value);
}

// ordered_json keeps its members in insertion order, and so does the text.
void append_json(std::string& out, const nlohmann::ordered_json& value) {
    JsonWriter<nlohmann::ordered_json>(out).write(value);
}

std::string write_json(const nlohmann::json& value) {
    std::string out;
    append_json(out, value);
    return out;
}

std::string write_json(const nlohmann::ordered_json& value) {
    std::string out;
    append_json(out, value);
    return out;
}

} // namespace zorvia::core

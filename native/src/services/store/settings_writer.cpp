/*
 * Turns a set of entries into JSON text by recursion over the value tree. The entry function
 * builds one writer, feeds it the top-level object and takes the finished text out. Objects and
 * arrays hand each child to `value`, which picks the routine for its type and calls back into them
 * for nested containers. All routines append to one shared buffer, and the first error goes
 * straight up, so the caller gets the whole text or a message, never a part.
 */
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "core/utf8.hpp"
#include "services/store/settings_format.hpp"

namespace zorvia::services::store {
namespace {

// Serves one document: the buffer is never reset, so a second `object` call would append to the
// first text. After an error it holds partial text, which must be discarded.
class SettingsWriter {
public:
    std::expected<void, std::string> object(const Entries& entries) {
        // Indent 0, depth 1: a container at depth d closes at indent d - 1 and puts its children
        // at indent d.
        return members(entries, 0, 1);
    }

    std::string take() { return std::move(out_); }

private:
    std::string out_;

    void newline(std::size_t indent) {
        out_ += '\n';
        out_.append(indent * 2, ' ');
    }

    template <typename Members>
    std::expected<void, std::string> members(const Members& object, std::size_t indent,
                                             std::size_t depth) {
        if (object.empty()) {
            out_ += "{}";
            return {};
        }
        out_ += '{';
        bool first = true;
        for (const auto& [key, member] : object) {
            // The comma goes before every member but the first, so that none trails the last one,
            // which JSON forbids.
            if (!first) {
                out_ += ',';
            }
            first = false;
            newline(indent + 1);
            if (auto written = string(key); !written) {
                return written;
            }
            out_ += ": ";
            // `depth` goes on unchanged because it describes the holder; `value` adds one only
            // when the member is itself a container.
            if (auto written = value(member, indent + 1, depth); !written) {
                return written;
            }
        }
        newline(indent);
        out_ += '}';
        return {};
    }

    // `depth` is the nesting level of the container that holds `item`.
    std::expected<void, std::string> value(const nlohmann::json& item, std::size_t indent,
                                           std::size_t depth) {
        using Type = nlohmann::json::value_t;
        switch (item.type()) {
        case Type::null:
            out_ += "null";
            return {};
        case Type::boolean:
            out_ += item.get<bool>() ? "true" : "false";
            return {};
        case Type::number_integer:
            return integer(item.get<std::int64_t>());
        // Kept apart from the signed case: a number above the signed 64-bit maximum would turn
        // negative if read as std::int64_t.
        case Type::number_unsigned:
            return integer(item.get<std::uint64_t>());
        case Type::number_float:
            return floating(item.get<double>());
        case Type::string:
            return string(item.get_ref<const std::string&>());
        case Type::array:
            // Checked before descending, which bounds the recursion. A container held at depth 127
            // would be level 128 and is refused even when empty; one held at depth 126 is still
            // written.
            if (depth + 1 >= max_nesting) {
                return std::unexpected(too_deep());
            }
            return elements(item, indent, depth + 1);
        case Type::object:
            if (depth + 1 >= max_nesting) {
                return std::unexpected(too_deep());
            }
            return members(item.get_ref<const nlohmann::json::object_t&>(), indent, depth + 1);
        default:
            return std::unexpected(std::string("binary values cannot be written as JSON"));
        }
    }

    static std::string too_deep() {
        return "arrays and objects are nested " + std::to_string(max_nesting) +
               " levels deep or more";
    }

    std::expected<void, std::string> elements(const nlohmann::json& array, std::size_t indent,
                                              std::size_t depth) {
        if (array.empty()) {
            out_ += "[]";
            return {};
        }
        out_ += '[';
        bool first = true;
        for (const auto& element : array) {
            if (!first) {
                out_ += ',';
            }
            first = false;
            newline(indent + 1);
            if (auto written = value(element, indent + 1, depth); !written) {
                return written;
            }
        }
        newline(indent);
        out_ += ']';
        return {};
    }

    template <typename Integer>
    std::expected<void, std::string> integer(Integer number) {
        // The longest 64-bit integers take 20 characters, sign included, so 24 always suffice and
        // `error` needs no check.
        std::array<char, 24> digits{};
        const auto [end, error] =
            std::to_chars(digits.data(), digits.data() + digits.size(), number);
        out_.append(digits.data(), end);
        return {};
    }

    // Shortest text that reads back to the same double, always with "." or an exponent so that
    // it reads back as a floating-point number.
    std::expected<void, std::string> floating(double number) {
        // std::to_chars would spell these as words such as "nan" or "inf", which are not JSON.
        if (!std::isfinite(number)) {
            return std::unexpected(std::string("the number ") +
                                   (std::isnan(number) ? "NaN" : "infinity") +
                                   " cannot be written as JSON");
        }
        std::array<char, 32> digits{};
        const auto [end, error] =
            std::to_chars(digits.data(), digits.data() + digits.size(), number);
        const std::string_view text(digits.data(), end);
        out_ += text;
        // 2.0 comes out as "2" and becomes "2.0", or it would read back as an integer; 1e22 comes
        // out as "1e+22" and stays, since the exponent already marks it.
        if (text.find_first_of(".e") == std::string_view::npos) {
            out_ += ".0";
        }
        return {};
    }

    std::expected<void, std::string> string(std::string_view text) {
        static constexpr std::string_view hex = "0123456789abcdef";
        out_ += '"';
        std::size_t at = 0;
        while (at < text.size()) {
            // Where char is signed, a byte from 0x80 up would be negative and miss the UTF-8
            // branch below, hence the cast.
            const auto byte = static_cast<unsigned char>(text[at]);
            if (byte >= 0x80) {
                const std::size_t length = core::utf8_sequence_length(text, at);
                if (length == 0) {
                    return std::unexpected("invalid UTF-8 byte 0x" +
                                           std::string(1, hex[byte >> 4U]) +
                                           std::string(1, hex[byte & 0xFU]) + " at index " +
                                           std::to_string(at) + " of a string");
                }
                // The whole sequence is copied unescaped and skipped at once, so the loop never
                // lands on a continuation byte of a valid character.
                out_.append(text.substr(at, length));
                at += length;
                continue;
            }
            switch (byte) {
            case '"':
                out_ += "\\\"";
                break;
            case '\\':
                out_ += "\\\\";
                break;
            case '\b':
                out_ += "\\b";
                break;
            case '\f':
                out_ += "\\f";
                break;
            case '\n':
                out_ += "\\n";
                break;
            case '\r':
                out_ += "\\r";
                break;
            case '\t':
                out_ += "\\t";
                break;
            default:
                if (byte < 0x20) {
                    out_ += "\\u00";
                    out_ += hex[byte >> 4U];
                    out_ += hex[byte & 0xFU];
                } else {
                    out_ += static_cast<char>(byte);
                }
            }
            ++at;
        }
        out_ += '"';
        return {};
    }
};

} // namespace

std::expected<std::string, std::string> write_settings(const Entries& entries) {
    SettingsWriter writer;
    if (auto written = writer.object(entries); !written) {
        return std::unexpected(written.error());
    }
    return writer.take();
}

} // namespace zorvia::services::store

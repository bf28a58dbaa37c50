#include <optional>

#include "services/store/settings_format.hpp"

namespace zorvia::services::store {
namespace {

struct TextPosition {
    std::size_t line = 1;
    std::size_t column = 0;
};

std::string at_position(const TextPosition& position) {
    return " at line " + std::to_string(position.line) + ", column " +
           std::to_string(position.column);
}

// Finds the first place where arrays and objects reach max_nesting levels, without building
// anything and without recursion. Strings are skipped so that brackets inside them do not count;
// everything else is left for the parser to judge.
std::optional<TextPosition> find_excess_nesting(std::string_view text) {
    TextPosition position;
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char byte : text) {
        if (byte == '\n') {
            ++position.line;
            position.column = 0;
        } else {
            ++position.column;
        }
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (byte == '\\') {
                escaped = true;
            } else if (byte == '"') {
                in_string = false;
            }
            continue;
        }
        switch (byte) {
        case '"':
            in_string = true;
            break;
        case '[':
        case '{':
            if (++depth >= max_nesting) {
                return position;
            }
            break;
        case ']':
        case '}':
            if (depth > 0) {
                --depth;
            }
            break;
        default:
            break;
        }
    }
    return std::nullopt;
}

TextPosition first_value_position(std::string_view text) {
    TextPosition position;
    for (const char byte : text) {
        if (byte == '\n') {
            ++position.line;
            position.column = 0;
            continue;
        }
        ++position.column;
        if (byte != ' ' && byte != '\t' && byte != '\r') {
            break;
        }
    }
    return position;
}

// nlohmann's messages start with "[json.exception.parse_error.101] "; pages only need the rest.
std::string reader_description(const char* what) {
    std::string_view text(what);
    if (text.starts_with('[')) {
        if (const auto end = text.find("] "); end != std::string_view::npos) {
            text.remove_prefix(end + 2);
        }
    }
    return std::string(text);
}

} // namespace

std::expected<Entries, std::string> read_settings(std::string_view bytes) {
    // The JSON library skips a byte-order mark silently; the settings file must not carry one.
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        return std::unexpected(std::string("a byte-order mark is not allowed at line 1, column 1"));
    }
    if (const auto deep = find_excess_nesting(bytes)) {
        return std::unexpected("arrays and objects nested " + std::to_string(max_nesting) +
                               " levels deep or more" + at_position(*deep));
    }
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(bytes.begin(), bytes.end());
    } catch (const nlohmann::json::exception& error) {
        return std::unexpected(reader_description(error.what()));
    }
    if (!document.is_object()) {
        return std::unexpected("expected an object at the top level, found " +
                               std::string(document.type_name()) +
                               at_position(first_value_position(bytes)));
    }
    return std::move(document.get_ref<Entries&>());
}

} // namespace zorvia::services::store

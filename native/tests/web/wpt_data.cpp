/*
 * Loads test data as JSON and builds test names from it. The raw text is repaired before parsing,
 * because a lone surrogate escape would make the whole document unreadable.
 */
#include "wpt_data.hpp"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zorvia::web::testing {

namespace {

bool is_surrogate_escape(std::string_view text, std::size_t at, char first_low, char first_high) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') {
        return false;
    }
    const char d = static_cast<char>(std::tolower(static_cast<unsigned char>(text[at + 2])));
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[at + 3])));
    return d == 'd' && c >= first_low && c <= first_high;
}

// The APIs under test take USVString arguments, which turn lone surrogates into U+FFFD; the
// JSON reader refuses them, so they are replaced in the text first.
std::string replace_lone_surrogate_escapes(std::string text) {
    for (std::size_t at = 0; at + 6 <= text.size(); ++at) {
        if (text[at] == '\\' && at + 1 < text.size() && text[at + 1] == '\\') {
            ++at; // an escaped backslash, not an escape
            continue;
        }
        if (is_surrogate_escape(text, at, '8', 'b')) {
            if (is_surrogate_escape(text, at + 6, 'c', 'f')) {
                // A valid pair takes 12 characters: 11 here and one from the loop.
                at += 11;
                continue;
            }
            // The replacement is six characters as well, so later positions do not shift.
            text.replace(at, 6, "\\uFFFD");
        } else if (is_surrogate_escape(text, at, 'c', 'f')) {
            text.replace(at, 6, "\\uFFFD");
        }
    }
    return text;
}

} // namespace

std::expected<nlohmann::json, std::string> load_wpt_file(std::string_view file_name) {
    const auto path = std::filesystem::path(ZORVIA_WPT_DIR) / std::string(file_name);
    std::ifstream in(path);
    if (!in) {
        return std::unexpected("cannot read the web-platform-tests data " + path.string());
    }
    std::stringstream text;
    text << in.rdbuf();
    // The final false turns exceptions off; a syntax error gives a discarded value, tested next.
    auto parsed = nlohmann::json::parse(replace_lone_surrogate_escapes(text.str()), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array() || parsed.empty()) {
        return std::unexpected("the web-platform-tests data " + path.string() +
                               " is not a JSON array of cases");
    }
    return parsed;
}

std::string case_name(std::size_t index, std::string_view input) {
    std::string name = std::to_string(index);
    // Pads to four digits, so 7 becomes "0007"; longer numbers stay whole.
    while (name.size() < 4) {
        name.insert(name.begin(), '0');
    }
    std::string readable;
    for (const char c : input) {
        if (readable.size() >= 32) {
            break;
        }
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
            (byte >= 'A' && byte <= 'Z')) {
            readable.push_back(c);
        } else if (!readable.empty() && readable.back() != '_') {
            // A run of other bytes becomes one underscore, and none is put at the start: "//a b"
            // gives "a_b".
            readable.push_back('_');
        }
    }
    if (!readable.empty()) {
        name += "_" + readable;
    }
    return name;
}

} // namespace zorvia::web::testing

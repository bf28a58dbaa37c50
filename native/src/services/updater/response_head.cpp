/*
 * Parses the head of an HTTP response line by line and reports after each line how far it has got.
 * A status line clears what the previous answer left, header lines gather with lower-case names,
 * and the blank line settles the outcome from the status. An interim answer and the real one after
 * it can therefore pass through the same reader without a reset in between.
 */
#include "services/updater/response_head.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "services/updater/redirect_rules.hpp"

namespace zorvia::services::updater {
namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

std::optional<std::uint64_t> content_length(const HeaderList& headers) {
    for (const auto& [name, value] : headers) {
        // An exact comparison is enough because read_line stores names in lower case.
        if (name == "content-length") {
            std::uint64_t length = 0;
            const auto [end, error] =
                std::from_chars(value.data(), value.data() + value.size(), length);
            // from_chars stops at the first character that is no digit, so the end is checked as
            // well: "1234" is read, while "12a", "-5" and a number beyond 64 bits give no length.
            if (error == std::errc{} && end == value.data() + value.size() && !value.empty()) {
                return length;
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

long status_line_code(std::string_view line) {
    if (!line.starts_with("HTTP/")) {
        return 0;
    }
    // The version, then spaces, then the code; what follows the code is the reason's business.
    std::string_view rest = line.substr(std::min(line.size(), line.find(' ')));
    // In a line without a space, find gives npos and min turns it into the line's length, so the
    // rest is empty and the result is 0.
    while (rest.starts_with(' ')) {
        rest.remove_prefix(1);
    }
    // Codes run from 100 to 999; "023" is no code.
    if (rest.size() < 3 || rest[0] == '0' || !is_digit(rest[0]) || !is_digit(rest[1]) ||
        !is_digit(rest[2])) {
        return 0;
    }
    // For "HTTP/2 404" this is 4 * 100 + 0 * 10 + 4 = 404.
    return (rest[0] - '0') * 100L + (rest[1] - '0') * 10L + (rest[2] - '0');
}

ResponseHeadReader::Step ResponseHeadReader::read_line(std::string_view line) {
    if (line.starts_with("HTTP/")) {
        head_ = {};
        location_.reset();
        status_ = status_line_code(line);
        return Step::more;
    }
    if (!trimmed(line).empty()) {
        // The first colon splits the line, so a value such as a URL keeps its own colons; a line
        // without one is skipped.
        const auto colon = line.find(':');
        if (colon != std::string_view::npos) {
            head_.headers.emplace_back(ascii_lowercase(trimmed(line.substr(0, colon))),
                                       std::string(trimmed(line.substr(colon + 1))));
        }
        return Step::more;
    }
    // The interim headers stay in head_ until the next status line clears them.
    if (status_ >= 100 && status_ < 200) {
        return Step::interim;
    }
    head_.status = status_;
    if (is_redirect_status(status_)) {
        // The loop runs to the end, so the last of several Location headers wins.
        for (const auto& [name, value] : head_.headers) {
            if (name == "location") {
                location_ = value;
            }
        }
        // A redirect status without a Location leads nowhere and is handed on below as a final
        // answer.
        if (location_) {
            return Step::redirect;
        }
    }
    head_.content_length = content_length(head_.headers);
    return Step::complete;
}

void ResponseHeadReader::reset() {
    // The next status line would clear these as well, but until then the old hop's answer would
    // still show through head() and location().
    status_ = 0;
    head_ = {};
    location_.reset();
}

} // namespace zorvia::services::updater

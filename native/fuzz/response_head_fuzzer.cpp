// Arbitrary bytes as the head lines of one hop's answers, each line with its line end as the
// HTTP library hands it over. What the reader reports must come from the input: a status is the
// code of the latest status line (and never an interim one once the head is complete), every
// header is a lower-cased name and a trimmed value taken from its own header line in order, the
// content length is the first content-length header's number, and a redirect's Location is one
// of the answer's location headers.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/updater/response_head.hpp"

namespace {

using zorvia::services::updater::HttpResponseHead;
using zorvia::services::updater::ResponseHeadReader;

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

bool is_line_space(char c) {
    return is_blank(c) || c == '\r' || c == '\n';
}

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// Only a line of nothing but spaces and its line end ends a head.
void check_ends_head(std::string_view line) {
    for (const char c : line) {
        if (!is_line_space(c)) {
            std::abort();
        }
    }
}

// Some 1xx code stands in the status line.
bool has_interim_code(std::string_view line) {
    for (std::size_t at = 0; at + 3 <= line.size(); ++at) {
        if (line[at] == '1' && std::isdigit(static_cast<unsigned char>(line[at + 1])) != 0 &&
            std::isdigit(static_cast<unsigned char>(line[at + 2])) != 0) {
            return true;
        }
    }
    return false;
}

// What the fuzzer itself saw of the current answer.
struct Seen {
    std::optional<std::string_view> status_line;
    std::vector<std::string_view> lines; // non-empty lines after it
};

void check_status(long status, const Seen& seen) {
    if (status == 0) {
        return;
    }
    if (!seen.status_line || status < 100 || status > 999 ||
        seen.status_line->find(std::to_string(status)) == std::string_view::npos) {
        std::abort();
    }
}

// Each header is taken from a line of its own, in order: the name before the line's first colon,
// the value after it.
void check_headers(const HttpResponseHead& head, const Seen& seen) {
    std::size_t line = 0;
    for (const auto& [name, value] : head.headers) {
        if (name != lowered(name) ||
            (!name.empty() && (is_blank(name.front()) || is_blank(name.back()))) ||
            (!value.empty() && (is_blank(value.front()) || is_line_space(value.back())))) {
            std::abort();
        }
        bool found = false;
        for (; line < seen.lines.size() && !found; ++line) {
            const std::string_view text = seen.lines[line];
            const auto colon = text.find(':');
            found = colon != std::string_view::npos &&
                    lowered(text.substr(0, colon)).find(name) != std::string::npos &&
                    text.substr(colon + 1).find(value) != std::string_view::npos;
        }
        if (!found) {
            std::abort();
        }
    }
}

void check_content_length(const HttpResponseHead& head) {
    if (!head.content_length) {
        return;
    }
    for (const auto& [name, value] : head.headers) {
        if (name == "content-length") {
            std::string_view digits = value;
            while (digits.size() > 1 && digits.front() == '0') {
                digits.remove_prefix(1);
            }
            if (digits != std::to_string(*head.content_length)) {
                std::abort();
            }
            return;
        }
    }
    std::abort();
}

void check_location(const ResponseHeadReader& reader, bool redirect) {
    const HttpResponseHead& head = reader.head();
    if (!redirect) {
        if (reader.location()) {
            std::abort();
        }
        return;
    }
    const long status = head.status;
    if (!reader.location() ||
        (status != 301 && status != 302 && status != 303 && status != 307 && status != 308)) {
        std::abort();
    }
    for (const auto& [name, value] : head.headers) {
        if (name == "location" && value == *reader.location()) {
            return;
        }
    }
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    ResponseHeadReader reader;
    Seen seen;
    while (!input.empty()) {
        const std::size_t end = input.find('\n');
        const std::string_view line =
            input.substr(0, end == std::string_view::npos ? input.size() : end + 1);
        input.remove_prefix(line.size());

        const ResponseHeadReader::Step step = reader.read_line(line);
        if (line.starts_with("HTTP/")) {
            seen = {line, {}};
        } else {
            std::string_view text = line;
            while (!text.empty() && is_line_space(text.back())) {
                text.remove_suffix(1);
            }
            while (!text.empty() && is_blank(text.front())) {
                text.remove_prefix(1);
            }
            if (!text.empty()) {
                seen.lines.push_back(line);
            }
        }
        const HttpResponseHead& head = reader.head();
        switch (step) {
        case ResponseHeadReader::Step::more:
            break;
        case ResponseHeadReader::Step::interim:
            check_ends_head(line);
            if (!seen.status_line || !has_interim_code(*seen.status_line)) {
                std::abort();
            }
            check_headers(reader.head(), seen);
            break;
        case ResponseHeadReader::Step::redirect:
        case ResponseHeadReader::Step::complete:
            check_ends_head(line);
            check_headers(head, seen);
            if (head.status >= 100 && head.status < 200) {
                std::abort();
            }
            check_status(head.status, seen);
            check_content_length(head);
            check_location(reader, step == ResponseHeadReader::Step::redirect);
            break;
        }
    }
    check_headers(reader.head(), seen);
    return 0;
}

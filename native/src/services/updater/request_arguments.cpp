/*
 * Turns a page's `headers` and `timeout` arguments into checked values, and finds or replaces
 * headers by name without regard to case. Each pair is checked before it is stored, and the first
 * bad one rejects the whole list. An absent argument is not an error, which keeps it apart from a
 * malformed one.
 */
#include "services/updater/request_arguments.hpp"

#include <algorithm>
#include <cctype>

namespace zorvia::services::updater {
namespace {

// An HTTP token: letters, digits and !#$%&'*+-.^_`|~.
bool is_header_name(std::string_view name) {
    constexpr std::string_view symbols = "!#$%&'*+-.^_`|~";
    // all_of is true for an empty range, so an empty name has to be refused separately.
    return !name.empty() && std::ranges::all_of(name, [&](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
               symbols.find(c) != std::string_view::npos;
    });
}

// No control character but horizontal tab, and no DEL.
bool is_header_value(std::string_view value) {
    // Carriage return and line feed are among the refused bytes, so a value cannot end its line
    // and begin another header.
    return std::ranges::none_of(value, [](char c) {
        // Where char is signed, bytes from 0x80 up would be negative and fail the test below; as
        // unsigned they pass, so UTF-8 text is accepted.
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7F;
    });
}

} // namespace

std::expected<HeaderList, std::string> read_header_argument(const core::CommandArgs& args,
                                                            RepeatedHeader repeated) {
    HeaderList headers;
    const nlohmann::json* given = args.find("headers");
    if (given == nullptr || given->is_null()) {
        return headers;
    }
    if (!given->is_array()) {
        return std::unexpected(args.error("headers", "expected a list of [name, value] pairs"));
    }
    for (const auto& pair : *given) {
        // The size test must come before pair[0] and pair[1], because indexing a const JSON array
        // past its end is undefined.
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
            return std::unexpected(args.error("headers", "expected a list of [name, value] pairs"));
        }
        const auto& name = pair[0].get_ref<const std::string&>();
        const auto& value = pair[1].get_ref<const std::string&>();
        if (!is_header_name(name)) {
            return std::unexpected("invalid HTTP header name");
        }
        if (!is_header_value(value)) {
            return std::unexpected("failed to parse header value");
        }
        // Given X-A: 1 and then x-a: 2, Replaces leaves just x-a: 2 in the first one's position,
        // while IsKept leaves both in order.
        if (repeated == RepeatedHeader::Replaces) {
            set_header(headers, name, value);
        } else {
            headers.emplace_back(name, value);
        }
    }
    return headers;
}

std::expected<std::optional<std::chrono::milliseconds>, std::string>
read_timeout_argument(const core::CommandArgs& args) {
    auto timeout = args.optional<std::uint64_t>("timeout");
    if (!timeout) {
        return std::unexpected(timeout.error());
    }
    // Two layers are unwrapped here: the outer one held a bad argument, the inner one is empty
    // when no timeout was given.
    if (!*timeout) {
        return std::nullopt;
    }
    constexpr std::uint64_t longest = 1'000'000'000'000ULL; // far past any useful limit
    // The cap, about 31 years, keeps the unsigned number within the signed millisecond count; a
    // value near the top of 64 bits would otherwise turn negative.
    return std::chrono::milliseconds(std::min(**timeout, longest));
}

void set_header(HeaderList& headers, std::string name, std::string value) {
    // Only the first match is replaced, which is enough for a list built through this function, as
    // it then holds each name once.
    const auto same = std::ranges::find_if(
        headers, [&](const auto& header) { return same_header_name(header.first, name); });
    if (same != headers.end()) {
        *same = {std::move(name), std::move(value)};
    } else {
        headers.emplace_back(std::move(name), std::move(value));
    }
}

bool has_header(const HeaderList& headers, std::string_view name) {
    return std::ranges::any_of(
        headers, [&](const auto& header) { return same_header_name(header.first, name); });
}

} // namespace zorvia::services::updater

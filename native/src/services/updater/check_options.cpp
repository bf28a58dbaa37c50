#include "services/updater/check_options.hpp"

#include <algorithm>
#include <cctype>

#include "web/url.hpp"

namespace zorvia::services::updater {
namespace {

// An HTTP token: letters, digits and !#$%&'*+-.^_`|~.
bool is_header_name(std::string_view name) {
    constexpr std::string_view symbols = "!#$%&'*+-.^_`|~";
    return !name.empty() && std::ranges::all_of(name, [&](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
               symbols.find(c) != std::string_view::npos;
    });
}

// No control character but horizontal tab, and no DEL.
bool is_header_value(std::string_view value) {
    return std::ranges::none_of(value, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7F;
    });
}

std::expected<HeaderList, std::string> read_headers(const core::CommandArgs& args) {
    HeaderList headers;
    const nlohmann::json* given = args.find("headers");
    if (given == nullptr || given->is_null()) {
        return headers;
    }
    if (!given->is_array()) {
        return std::unexpected(args.error("headers", "expected a list of [name, value] pairs"));
    }
    for (const auto& pair : *given) {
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
        set_header(headers, name, value);
    }
    return headers;
}

} // namespace

void set_header(HeaderList& headers, std::string name, std::string value) {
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

std::expected<CheckOptions, std::string> read_check_options(const core::CommandArgs& args) {
    CheckOptions options;
    auto headers = read_headers(args);
    if (!headers) {
        return std::unexpected(headers.error());
    }
    options.headers = std::move(*headers);

    auto timeout = args.optional<std::uint64_t>("timeout");
    if (!timeout) {
        return std::unexpected(timeout.error());
    }
    if (*timeout) {
        constexpr std::uint64_t longest = 1'000'000'000'000ULL; // far past any useful limit
        options.timeout = std::chrono::milliseconds(std::min(**timeout, longest));
    }

    auto proxy = args.optional<std::string>("proxy");
    if (!proxy) {
        return std::unexpected(proxy.error());
    }
    if (*proxy) {
        if (auto parsed = web::Url::parse(**proxy); !parsed) {
            return std::unexpected(parsed.error());
        }
        options.proxy = std::move(*proxy);
    }

    auto target = args.optional<std::string>("target");
    if (!target) {
        return std::unexpected(target.error());
    }
    options.target = std::move(*target);

    auto allow_downgrades = args.optional<bool>("allowDowngrades");
    if (!allow_downgrades) {
        return std::unexpected(allow_downgrades.error());
    }
    options.allow_downgrades = allow_downgrades->value_or(false);
    return options;
}

} // namespace zorvia::services::updater

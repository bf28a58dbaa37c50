/*
 * Implements the sending end of a page channel. An argument string is parsed into a callback id,
 * and each message then goes to that callback wrapped with a running index.
 */
#include "bridge/channel.hpp"

#include <charconv>

#include "bridge/page_delivery.hpp"
#include "core/command_args.hpp"

namespace zorvia::bridge {

namespace {
constexpr std::string_view channel_prefix = "__CHANNEL__:";
}

std::expected<Channel, std::string> Channel::from_argument(const nlohmann::json& value,
                                                           std::shared_ptr<WebviewPort> webview) {
    if (!value.is_string()) {
        return std::unexpected(core::type_mismatch(value, "a channel"));
    }
    const auto& text = value.get_ref<const std::string&>();
    std::uint32_t callback = 0;
    if (!text.starts_with(channel_prefix)) {
        return std::unexpected("invalid channel " + nlohmann::json(text).dump() +
                               ", expected a channel");
    }
    const char* first = text.data() + channel_prefix.size();
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(first, last, callback);
    // The digits must fill the rest of the text: "__CHANNEL__:12" gives 12, while "12x", an empty
    // id or 4294967296, one past the 32-bit range, is refused.
    if (error != std::errc{} || end != last || first == last) {
        return std::unexpected("invalid channel " + nlohmann::json(text).dump() +
                               ", expected a channel");
    }
    return Channel(std::move(webview), callback);
}

void Channel::send(const nlohmann::json& message) {
    // Going through text changes the JSON type and replaces invalid UTF-8, which would otherwise
    // make dump throw.
    send(nlohmann::ordered_json::parse(
        message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
}

void Channel::send(const nlohmann::ordered_json& message) {
    // The atomic step gives concurrent sends on this object different indexes, starting from 0.
    const std::uint64_t index = next_.fetch_add(1);
    deliver_to_page(*webview_, callback_,
                    nlohmann::ordered_json{{"index", index}, {"message", message}});
}

} // namespace zorvia::bridge

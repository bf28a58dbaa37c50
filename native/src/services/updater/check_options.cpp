/*
 * Reads the page's options for an update check one argument at a time, stopping at the first bad
 * one, so a caller gets either a complete CheckOptions or one error text.
 */
#include "services/updater/check_options.hpp"

#include "services/updater/request_arguments.hpp"
#include "web/url.hpp"

namespace zorvia::services::updater {

std::expected<CheckOptions, std::string> read_check_options(const core::CommandArgs& args) {
    CheckOptions options;
    auto headers = read_header_argument(args, RepeatedHeader::Replaces);
    if (!headers) {
        return std::unexpected(headers.error());
    }
    options.headers = std::move(*headers);

    auto timeout = read_timeout_argument(args);
    if (!timeout) {
        return std::unexpected(timeout.error());
    }
    options.timeout = *timeout;

    auto proxy = args.optional<std::string>("proxy");
    if (!proxy) {
        return std::unexpected(proxy.error());
    }
    // Two layers: the outer one says whether the argument had the right shape, the inner one
    // whether it was given at all. The parsed URL serves only as a check; the text is kept as the
    // page wrote it.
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

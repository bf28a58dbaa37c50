#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zorvia::bridge {

// What the desktop offers services: handing URLs and files to the user's own applications.
// The shell backend implements it with the platform's facilities.
class DesktopPort {
public:
    virtual ~DesktopPort() = default;
    // Asks the system to open `url` with its default handler (or the named application) and
    // returns without waiting for the handler.
    virtual std::expected<void, std::string> open_url(std::string_view url,
                                                      std::optional<std::string_view> app) = 0;
    // Shows the item selected in the file manager, or opens its folder where that is all the
    // system offers.
    virtual std::expected<void, std::string> reveal_item(const std::filesystem::path& item) = 0;
};

} // namespace zorvia::bridge

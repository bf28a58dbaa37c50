#include "services/updater/updater_service.hpp"

#include "config/updater_settings.hpp"

namespace zorvia::services::updater {
namespace {

class UpdaterService final : public bridge::Service {
public:
    std::string_view name() const override { return "updater"; }

    // A broken updater entry stops the program at start, before any window opens.
    std::expected<void, std::string> setup(const nlohmann::json* settings,
                                           bridge::ServiceHost& /*host*/) override {
        auto read = config::UpdaterSettings::from_json(
            settings != nullptr ? *settings : nlohmann::json::object());
        if (!read) {
            return std::unexpected("failed to set up the updater: " + read.error());
        }
        settings_ = std::move(*read);
        return {};
    }

    bool handle(bridge::Invocation& /*call*/) override { return false; }

private:
    config::UpdaterSettings settings_;
};

} // namespace

std::unique_ptr<bridge::Service> make_updater_service() {
    return std::make_unique<UpdaterService>();
}

} // namespace zorvia::services::updater

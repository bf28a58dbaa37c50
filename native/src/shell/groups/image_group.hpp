#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "bridge/service.hpp"
#include "shell/groups/image.hpp"

namespace zorvia::shell::groups {

// Images pages hold in their web view's resource table ("plugin:image|<command>"), made from
// RGBA, from image file bytes or from a file in the app data folder, to use later as icons.
class ImageGroup final : public bridge::Service {
public:
    explicit ImageGroup(std::unique_ptr<ImageDecoder> decoder) : decoder_(std::move(decoder)) {}

    std::string_view name() const override { return "image"; }
    std::expected<void, std::string> setup(const nlohmann::json* settings,
                                           bridge::ServiceHost& host) override;
    // Decoding and reading files take time; images are immutable, so the pool may share them.
    bridge::CommandThread command_thread() const override { return bridge::CommandThread::Worker; }
    bool handle(bridge::Invocation& call) override;

private:
    CommandResult make_from_rgba(bridge::Invocation& call) const;
    CommandResult decode_bytes(bridge::Invocation& call) const;
    CommandResult read_file(bridge::Invocation& call) const;
    CommandResult describe(bridge::Invocation& call) const;

    std::unique_ptr<ImageDecoder> decoder_;
    // Set once in setup, before any call arrives; empty when there is no home folder.
    std::optional<std::filesystem::path> app_data_folder_;
};

std::unique_ptr<bridge::Service> make_image_group(std::unique_ptr<ImageDecoder> decoder);

} // namespace zorvia::shell::groups

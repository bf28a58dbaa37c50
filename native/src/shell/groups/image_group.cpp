/*
 * Creates images for pages and answers questions about them. The commands new, from_bytes and
 * from_path each produce an Image or an error, which hold stores in the calling web view's
 * resource table, answering with the id. The commands rgba and size take that id back and look the
 * image up in the caller's table. setup must run before from_path can work, since it finds the app
 * data folder.
 */
#include "shell/groups/image_group.hpp"

#include "config/app_config.hpp"
#include "core/app_paths.hpp"
#include "core/command_args.hpp"
#include "shell/groups/app_data_file.hpp"
#include "shell/groups/byte_array_arg.hpp"
#include "shell/groups/image_limits.hpp"

namespace zorvia::shell::groups {
namespace {

using core::CommandArgs;
using nlohmann::ordered_json;

// The table belongs to the web view; the pointer is only borrowed for the call.
std::expected<bridge::ResourceTable*, std::string> caller_table(bridge::Invocation& call) {
    if (!call.webview) {
        return std::unexpected(std::string("image commands need a calling web view"));
    }
    return &call.webview->resources();
}

// Takes the expected value whole so the creating commands can pass a failure straight on. An image
// error is reported before a missing web view is.
CommandResult hold(bridge::Invocation& call, std::expected<Image, std::string> image) {
    if (!image) {
        return command_error(std::move(image.error()));
    }
    const auto table = caller_table(call);
    if (!table) {
        return command_error(table.error());
    }
    // The image is moved into shared ownership, so its pixels are not copied.
    const auto rid = (*table)->add(std::make_shared<Image>(std::move(*image)));
    if (!rid) {
        return command_error(rid.error());
    }
    return ordered_json(*rid);
}

// The shared pointer keeps the image alive while the answer is built, even if the table lets go of
// it meanwhile.
std::expected<std::shared_ptr<Image>, std::string> held_image(bridge::Invocation& call) {
    const auto rid = CommandArgs(call.command, call.args).required<std::uint32_t>("rid");
    if (!rid) {
        return std::unexpected(rid.error());
    }
    const auto table = caller_table(call);
    if (!table) {
        return std::unexpected(table.error());
    }
    return (*table)->get<Image>(*rid);
}

// A file too large for the largest accepted image is refused before the decoder sees it.
std::expected<Image, std::string> decode_checked(const ImageDecoder& decoder,
                                                 std::span<const std::uint8_t> bytes) {
    // read_app_data_file already keeps to this limit for from_path; bytes passed by a page through
    // from_bytes are first measured here. A size equal to the limit is accepted.
    if (bytes.size() > max_image_file_bytes) {
        return std::unexpected("the image data has " + std::to_string(bytes.size()) +
                               " bytes; at most " + std::to_string(max_image_file_bytes) +
                               " are decoded");
    }
    return decoder.decode(bytes);
}

} // namespace

std::expected<void, std::string> ImageGroup::setup(const nlohmann::json* /*settings*/,
                                                   bridge::ServiceHost& host) {
    // An unknown folder does not fail setup; only from_path then answers with an error, and the
    // other commands keep working.
    app_data_folder_ = core::app_data_folder(host.config().identity.identifier);
    return {};
}

bool ImageGroup::handle(bridge::Invocation& call) {
    const std::string& command = call.command;
    if (command == "new") {
        call.responder.respond(make_from_rgba(call));
    } else if (command == "from_bytes") {
        call.responder.respond(decode_bytes(call));
    } else if (command == "from_path") {
        call.responder.respond(read_file(call));
    } else if (command == "rgba" || command == "size") {
        call.responder.respond(describe(call));
    } else {
        // Nothing has been sent at this point, so the call is still open for an answer.
        return false;
    }
    return true;
}

CommandResult ImageGroup::make_from_rgba(bridge::Invocation& call) const {
    const CommandArgs args(call.command, call.args);
    // Arguments are read in the order rgba, width, height, and the first bad one is the one
    // reported.
    auto rgba = required_byte_array(args, "rgba");
    if (!rgba) {
        return command_error(rgba.error());
    }
    const auto width = args.required<std::uint32_t>("width");
    if (!width) {
        return command_error(width.error());
    }
    const auto height = args.required<std::uint32_t>("height");
    if (!height) {
        return command_error(height.error());
    }
    // Limits the dimensions first; Image::make then checks that the buffer length fits them.
    if (const auto fits = check_image_size(*width, *height); !fits) {
        return command_error(fits.error());
    }
    return hold(call, Image::make(*width, *height, std::move(*rgba)));
}

CommandResult ImageGroup::decode_bytes(bridge::Invocation& call) const {
    const auto bytes = required_byte_array(CommandArgs(call.command, call.args), "bytes");
    if (!bytes) {
        return command_error(bytes.error());
    }
    // The decoder is dereferenced without a test, so the group must be made with a non-null one.
    return hold(call, decode_checked(*decoder_, *bytes));
}

CommandResult ImageGroup::read_file(bridge::Invocation& call) const {
    const auto path = CommandArgs(call.command, call.args).required<std::string>("path");
    if (!path) {
        return command_error(path.error());
    }
    if (!app_data_folder_) {
        return command_error("cannot read the image file " + *path +
                             ": the app data folder is unknown (no home folder)");
    }
    // The limit is passed along so that an oversized file is refused without being read whole.
    const auto bytes = read_app_data_file(*app_data_folder_, *path, max_image_file_bytes);
    if (!bytes) {
        return command_error(bytes.error());
    }
    return hold(call, decode_checked(*decoder_, *bytes));
}

CommandResult ImageGroup::describe(bridge::Invocation& call) const {
    const auto image = held_image(call);
    if (!image) {
        return command_error(image.error());
    }
    // Answered before the pixel limit below, so a page can still learn the size of an image too
    // large for rgba.
    if (call.command == "size") {
        ordered_json size = ordered_json::object();
        size["width"] = (*image)->width();
        size["height"] = (*image)->height();
        return size;
    }
    // Counts pixels, not bytes, in 64 bits so that two large 32-bit sides do not wrap.
    const std::uint64_t pixels = std::uint64_t{(*image)->width()} * (*image)->height();
    if (pixels > max_rgba_answer_pixels) {
        return command_error("the pixels of an image of " + std::to_string((*image)->width()) +
                             " × " + std::to_string((*image)->height()) +
                             " are too many to answer as bytes: at most " +
                             std::to_string(max_rgba_answer_pixels) + " pixels are");
    }
    const auto rgba = (*image)->rgba();
    // The span only views the image, so the bytes are copied into a JSON array of numbers, four
    // per pixel: a 2 × 2 image answers with 16.
    return ordered_json(std::vector<std::uint8_t>(rgba.begin(), rgba.end()));
}

std::unique_ptr<bridge::Service> make_image_group(std::unique_ptr<ImageDecoder> decoder) {
    return std::make_unique<ImageGroup>(std::move(decoder));
}

} // namespace zorvia::shell::groups

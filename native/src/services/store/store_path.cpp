/*
 * Turns a page's path into a full file path, testing the text first, then its components, then the
 * joined result; nothing here touches the disk, so the file need not exist.
 */
#include "services/store/store_path.hpp"

namespace zorvia::services::store {
namespace {

std::string refusal(std::string_view path, std::string_view why) {
    return "The store path \"" + std::string(path) + "\" is refused: " + std::string(why) + ".";
}

} // namespace

std::expected<std::filesystem::path, std::string>
resolve_store_path(const std::optional<std::filesystem::path>& data_folder, std::string_view path) {
    if (!data_folder) {
        return std::unexpected(std::string("unknown path"));
    }
    if (path.empty()) {
        return std::unexpected(std::string("The store path is empty; it must name a file in the "
                                           "application data folder."));
    }
    // System calls take a path as a C string, which would end at the NUL and name another file
    // than the text given.
    if (path.find('\0') != std::string_view::npos) {
        return std::unexpected(
            std::string("The store path is refused: it contains a NUL character."));
    }
    const std::filesystem::path relative(path);
    if (relative.is_absolute() || relative.has_root_path()) {
        return std::unexpected(
            refusal(path, "it is absolute; it must be relative to the application data folder"));
    }
    // Whole components are compared, so "a..b.json" passes while "a/../b.json" is refused although
    // it would stay inside.
    for (const auto& component : relative) {
        if (component == "..") {
            return std::unexpected(
                refusal(path, "a \"..\" component would leave the application data folder"));
        }
    }
    // With the data folder "/d", "./a//b.json" becomes "/d/a/b.json", while "a/" and "." end in a
    // separator and so have no file name.
    const std::filesystem::path resolved = (*data_folder / relative).lexically_normal();
    if (!resolved.has_filename()) {
        return std::unexpected(refusal(path, "it names a folder, not a file"));
    }
    return resolved;
}

} // namespace zorvia::services::store

/*
 * Turns a front-end folder into a table of compressed assets and policy hashes. The tree is walked
 * once into a sorted file list; each file is then read, compressed and stored under a key made
 * from its path below the root. Script files add a hash to the table as a whole, while each HTML
 * page keeps the hashes of its own inline scripts and styles. Folders and files are also collected
 * as inputs, and the first reported error ends the work without a table.
 */
#include "asset_table/frontend_folder.hpp"

#include <algorithm>
#include <system_error>

#include "asset_table/brotli_compress.hpp"
#include "asset_table/content_digest.hpp"
#include "asset_table/file_io.hpp"
#include "asset_table/html_scan.hpp"

namespace zorvia::tools {

namespace {

namespace fs = std::filesystem;

bool is_script_file(const std::string& key) {
    return key.ends_with(".js") || key.ends_with(".mjs");
}

// Inline scripts (those without a src) and style elements; their exact text is what the
// web engine hashes when it checks the policy.
std::vector<SourceHash> inline_hashes(std::string_view html) {
    std::vector<SourceHash> hashes;
    for (const HtmlStartTag& tag : scan_start_tags(html)) {
        if (tag.name == "script" && tag.attribute("src") == nullptr) {
            hashes.push_back({assets::HashKind::script, policy_hash_source(tag.text)});
        } else if (tag.name == "style") {
            hashes.push_back({assets::HashKind::style, policy_hash_source(tag.text)});
        }
    }
    return hashes;
}

std::expected<std::vector<fs::path>, std::string> list_files(const fs::path& root,
                                                             std::vector<fs::path>& inputs) {
    std::error_code error;
    if (!fs::is_directory(root, error)) {
        return std::unexpected(root.string() + ": front-end folder not found");
    }
    inputs.push_back(root);
    std::vector<fs::path> files;
    // Construction and increment both report through `error`, which also ends the loop. It is
    // tested afterwards, so a walk that broke off does not pass for a complete list.
    for (fs::recursive_directory_iterator entry(root, error), end; !error && entry != end;
         entry.increment(error)) {
        if (entry->is_directory()) {
            inputs.push_back(entry->path());
        } else if (entry->is_regular_file()) {
            files.push_back(entry->path());
        }
    }
    if (error) {
        return std::unexpected(root.string() + ": " + error.message());
    }
    // Directory iteration has no specified order; sorting keeps the table the same from run to
    // run.
    std::ranges::sort(files);
    return files;
}

} // namespace

std::expected<FolderTable, std::string> read_frontend_folder(const fs::path& root) {
    FolderTable table;
    auto files = list_files(root, table.inputs);
    if (!files) {
        return std::unexpected(std::move(files.error()));
    }
    for (const fs::path& file : *files) {
        auto content = read_file(file);
        if (!content) {
            return std::unexpected(std::move(content.error()));
        }
        auto compressed = brotli_compress(*content);
        if (!compressed) {
            return std::unexpected(file.string() + ": " + compressed.error());
        }
        table.inputs.push_back(file);
        // Keys use forward slashes on every platform: with root `dist`, the file `dist/js/app.js`
        // gets the key `/js/app.js`.
        std::string key = "/";
        key += file.lexically_relative(root).generic_string();
        if (is_script_file(key)) {
            table.model.policy_hashes.push_back(
                {assets::HashKind::script, policy_hash_source(*content)});
        }
        if (key.ends_with(".html")) {
            table.model.pages.push_back({key, inline_hashes(*content)});
        }
        // Comes last because it moves from `key`, which the page entry above still copies. The
        // size stored is that of the content before compression.
        table.model.assets.push_back({std::move(key), std::move(*compressed), content->size()});
    }
    return table;
}

} // namespace zorvia::tools

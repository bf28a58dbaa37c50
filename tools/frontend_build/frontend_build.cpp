/*
 * Builds a deployable folder from a page and the sources it references. The page is read first,
 * then the output folder is emptied, and each referenced file is written under a name containing a
 * hash of its final content. The page's references are replaced by those new addresses, public
 * files are copied in, and the page itself is written at the end. Paths read are gathered along
 * the way and returned, and a reported error ends the build at once, leaving the output without
 * its page.
 */
#include "frontend_build/frontend_build.hpp"

#include <algorithm>
#include <map>
#include <system_error>

#include "asset_table/content_digest.hpp"
#include "asset_table/file_io.hpp"
#include "frontend_build/source_references.hpp"

namespace zorvia::tools {

namespace {

namespace fs = std::filesystem;

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a replacement that itself contains the
    // placeholder cannot loop forever.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// True when `inner` is `outer` or lies inside it.
bool contains(const fs::path& outer, const fs::path& inner) {
    std::error_code error;
    const auto normal_outer = fs::weakly_canonical(fs::absolute(outer, error), error);
    const auto normal_inner = fs::weakly_canonical(fs::absolute(inner, error), error);
    // Compares whole path components, so /a/dist contains /a/dist/web but not /a/distant. Outer is
    // a prefix exactly when the mismatch falls at its end.
    const auto [end, _] = std::ranges::mismatch(normal_outer, normal_inner);
    return end == normal_outer.end();
}

std::expected<void, std::string> reset_output(const FrontendBuildOptions& options) {
    // The folder is about to be deleted with everything in it, so an output equal to the root or
    // above it is refused first.
    if (options.output.empty() || contains(options.output, options.root)) {
        return std::unexpected(options.output.string() +
                               ": the output folder would hold the sources; choose another");
    }
    std::error_code error;
    fs::remove_all(options.output, error);
    if (!error) {
        fs::create_directories(options.output, error);
    }
    if (error) {
        return std::unexpected(options.output.string() + ": " + error.message());
    }
    return {};
}

// Folders are recorded as inputs as well as files, so that adding or removing an entry can count
// as a change.
std::expected<void, std::string> copy_public(const fs::path& root, const fs::path& output,
                                             std::vector<fs::path>& inputs) {
    const fs::path public_folder = root / "public";
    std::error_code error;
    if (!fs::is_directory(public_folder, error)) {
        inputs.push_back(root); // so that a public folder made later counts as a change
        return {};
    }
    inputs.push_back(public_folder);
    for (fs::recursive_directory_iterator entry(public_folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const fs::path target = output / entry->path().lexically_relative(public_folder);
        if (entry->is_directory()) {
            inputs.push_back(entry->path());
            fs::create_directories(target, error);
        } else if (entry->is_regular_file()) {
            inputs.push_back(entry->path());
            fs::create_directories(target.parent_path(), error);
            if (!error) {
                fs::copy_file(entry->path(), target, fs::copy_options::overwrite_existing, error);
            }
        }
    }
    if (error) {
        return std::unexpected(public_folder.string() + ": " + error.message());
    }
    return {};
}

// Uses the first module script: src/main.js gives "main". Without one the result is empty, and
// style sheets keep their own stems.
std::string entry_stem(const std::vector<SourceReference>& references) {
    const auto entry = std::ranges::find_if(references, &SourceReference::module_script);
    return entry == references.end() ? std::string() : fs::path(entry->path).stem().string();
}

struct Emitted {
    std::string url;     // "/assets/main-AbCd12_-.js"
    std::string content; // after the placeholder is replaced
};

std::expected<Emitted, std::string> emit_source(const FrontendBuildOptions& options,
                                                const SourceReference& reference,
                                                const std::string& stylesheet_stem) {
    auto content = read_file(options.root / reference.path);
    if (!content) {
        return std::unexpected("index.html references /" + reference.path + ": " + content.error());
    }
    // Must come before hashing, so that a different domain also gives the file a different name.
    replace_all(*content, platform_domain_placeholder, options.platform_domain);
    const fs::path source(reference.path);
    const std::string extension = source.extension().string();
    const bool stylesheet = extension == ".css" && !stylesheet_stem.empty();
    const std::string stem = stylesheet ? stylesheet_stem : source.stem().string();
    // Braced initialisers are evaluated left to right, so the hash is taken before the content is
    // moved out. With the entry src/main.js, src/app.css becomes /assets/main-, its hash, then
    // .css.
    return Emitted{"/assets/" + stem + "-" + content_name_hash(*content) + extension,
                   std::move(*content)};
}

} // namespace

std::expected<std::vector<fs::path>, std::string>
build_frontend(const FrontendBuildOptions& options) {
    const fs::path page_path = options.root / "index.html";
    std::error_code error;
    if (!fs::is_regular_file(page_path, error)) {
        return std::unexpected(page_path.string() +
                               ": not found; the front-end needs index.html and src/");
    }
    auto page = read_file(page_path);
    if (!page) {
        return std::unexpected(std::move(page.error()));
    }
    // Runs only after the page has been read, so a missing or unreadable index.html leaves the
    // previous output in place.
    if (auto reset = reset_output(options); !reset) {
        return std::unexpected(std::move(reset.error()));
    }
    std::vector<fs::path> inputs{page_path};
    const auto references = find_source_references(*page);
    const std::string stylesheet_stem = entry_stem(references);

    // Rewrite from the back so that earlier offsets stay valid.
    std::map<std::string, Emitted> emitted;
    // Offsets refer to the page as read, so the domain is filled in only after all references are
    // replaced; doing it earlier would shift them. The backward walk relies on references being in
    // page order.
    std::string rewritten = *page;
    for (auto reference = references.rbegin(); reference != references.rend(); ++reference) {
        // A file referenced several times is written and recorded once, and its later uses take
        // the same address.
        if (!emitted.contains(reference->path)) {
            auto file = emit_source(options, *reference, stylesheet_stem);
            if (!file) {
                return std::unexpected(std::move(file.error()));
            }
            // Dropping the leading slash matters: joining a path with an absolute one would
            // discard the output folder.
            if (auto written = write_file(options.output / file->url.substr(1), file->content);
                !written) {
                return std::unexpected(std::move(written.error()));
            }
            inputs.push_back(options.root / reference->path);
            emitted.emplace(reference->path, std::move(*file));
        }
        rewritten.replace(reference->offset, reference->length, emitted.at(reference->path).url);
    }
    if (auto copied = copy_public(options.root, options.output, inputs); !copied) {
        return std::unexpected(std::move(copied.error()));
    }
    // The page goes last: its presence marks a complete build.
    replace_all(rewritten, platform_domain_placeholder, options.platform_domain);
    if (auto written = write_file(options.output / "index.html", rewritten); !written) {
        return std::unexpected(std::move(written.error()));
    }
    return inputs;
}

} // namespace zorvia::tools

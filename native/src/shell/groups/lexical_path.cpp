/*
 * Splits, folds and rejoins POSIX paths as plain strings of slash-separated segments. join and
 * resolve first glue their parts into one string and leave the folding of dots and repeated
 * slashes to normalize. dirname, basename and extname do not normalise: they trim trailing slashes
 * and cut at the last slash left, so ".." is an ordinary segment to them. The work is done on
 * views into the argument, and text results are copied into strings of their own.
 */
#include "shell/groups/lexical_path.hpp"

#include <vector>

namespace zorvia::shell::groups::lexical {
namespace {

// Stops at one character, so a path of slashes alone shrinks to "/" and not to nothing.
std::string_view without_trailing_slashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    return path;
}

bool only_slashes(std::string_view path) {
    return !path.empty() && path.find_first_not_of('/') == std::string_view::npos;
}

} // namespace

bool is_absolute(std::string_view path) {
    return !path.empty() && path.front() == '/';
}

std::string normalize(std::string_view path) {
    if (path.empty()) {
        return ".";
    }
    const bool absolute = is_absolute(path);
    const bool trailing_slash = path.back() == '/';
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    // A path ending in a slash gets one more pass with start equal to the size; its empty segment
    // is skipped.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        const std::string_view segment = path.substr(start, end - start);
        start = end + 1;
        if (segment.empty() || segment == ".") {
            continue;
        }
        if (segment == "..") {
            // A ".." cancels the name before it. With no name to cancel it is dropped from an
            // absolute path and kept in a relative one: "/../a" gives "/a", while "a/../../b"
            // gives "../b".
            if (!segments.empty() && segments.back() != "..") {
                segments.pop_back();
            } else if (!absolute) {
                segments.push_back(segment);
            }
            continue;
        }
        segments.push_back(segment);
    }
    std::string result = absolute ? "/" : "";
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) {
            result += '/';
        }
        result += segments[i];
    }
    if (result.empty()) {
        result = ".";
    }
    // The root already ends in its slash and must not become "//"; "a/../" folds to "." and so
    // gives "./".
    if (trailing_slash && result != "/") {
        result += '/';
    }
    return result;
}

std::string join(std::span<const std::string> parts) {
    std::string joined;
    for (const auto& part : parts) {
        if (part.empty()) {
            continue;
        }
        // A part's own leading slash does not restart the path here: "a" and "/b" make "a//b",
        // which normalises to "a/b".
        if (!joined.empty()) {
            joined += '/';
        }
        joined += part;
    }
    return normalize(joined);
}

std::string resolve(std::span<const std::string> parts, std::string_view current_folder) {
    // Everything before the last absolute part is discarded.
    std::size_t first = parts.size();
    // Stops with `first` just past the last absolute part: for "a", "/b", "c" it is 2, so "/b"
    // starts the path and "c" follows. At 0 no part was absolute.
    while (first > 0 && !is_absolute(parts[first - 1])) {
        --first;
    }
    std::string resolved = first == 0 ? std::string(current_folder) : parts[first - 1];
    for (const auto& part : parts.subspan(first)) {
        if (!part.empty()) {
            resolved += '/';
            resolved += part;
        }
    }
    std::string normalized = normalize(resolved);
    if (normalized.size() > 1 && normalized.back() == '/') {
        normalized.pop_back();
    }
    return normalized;
}

std::string dirname(std::string_view path) {
    if (path.empty()) {
        return ".";
    }
    if (only_slashes(path)) {
        return "/";
    }
    path = without_trailing_slashes(path);
    const std::size_t last_slash = path.rfind('/');
    if (last_slash == std::string_view::npos) {
        return ".";
    }
    // The cut keeps its slash so that "/a" leaves "/" and not an empty string; "/a//b" leaves
    // "/a//", trimmed to "/a".
    path = without_trailing_slashes(path.substr(0, last_slash + 1));
    return std::string(path);
}

std::string basename(std::string_view path, std::string_view suffix) {
    if (path.empty()) {
        return "";
    }
    // Without this test "/" would be cut after its only slash and give an empty name.
    if (only_slashes(path)) {
        return "/";
    }
    path = without_trailing_slashes(path);
    // With no slash rfind gives npos, and npos + 1 wraps to 0, so the whole text is the segment.
    std::string_view base = path.substr(path.rfind('/') + 1);
    if (!suffix.empty() && base != suffix && base.ends_with(suffix)) {
        base.remove_suffix(suffix.size());
    }
    return std::string(base);
}

std::optional<std::string> extname(std::string_view path) {
    if (path.empty() || only_slashes(path)) {
        return std::nullopt;
    }
    path = without_trailing_slashes(path);
    const std::string_view base = path.substr(path.rfind('/') + 1);
    const std::size_t dot = base.rfind('.');
    const std::size_t first_other = base.find_first_not_of('.');
    // A last dot before the first other character belongs to the leading dots: ".profile" has 0 <
    // 1 and no extension, while ".a.b" has 2 > 1 and gives "b".
    if (dot == std::string_view::npos || dot + 1 == base.size() ||
        first_other == std::string_view::npos || dot < first_other) {
        return std::nullopt;
    }
    return std::string(base.substr(dot + 1));
}

} // namespace zorvia::shell::groups::lexical

#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

// POSIX path text handling that works on the text alone: nothing here touches the disk, so a
// symbolic link never changes an answer. Runs of slashes count as one, "//" included.
namespace zorvia::shell::groups::lexical {

bool is_absolute(std::string_view path);

// Removes "." segments and repeated slashes, folds "name/.." away and drops ".." above the root.
// Leading ".." of a relative path stay. A trailing slash is kept; "" gives ".".
std::string normalize(std::string_view path);

// Empty parts are skipped, the rest joined with "/" and normalised; no parts give ".".
std::string join(std::span<const std::string> parts);

// Right to left until an absolute part, then against `current_folder` (absolute); the result is
// normalised and has no trailing slash unless it is "/".
std::string resolve(std::span<const std::string> parts, std::string_view current_folder);

// dirname(1): "/a/b/" gives "/a", "a" gives ".", "/" gives "/".
std::string dirname(std::string_view path);

// basename(1): the last segment after trailing slashes; "/" gives "/". `suffix` is removed when
// the segment ends with it and is not the whole segment.
std::string basename(std::string_view path, std::string_view suffix = {});

// The text after the last dot of the last segment, without the dot; none when the segment has no
// dot, ends with one, or only starts with dots (".profile").
std::optional<std::string> extname(std::string_view path);

} // namespace zorvia::shell::groups::lexical

/*
 * Tables of inputs and expected answers pin down a set of path functions that work on text alone,
 * so no case touches the file system. Each test runs its own table through one function and shares
 * no state with the others. A trace names the failing row, because the loops go on after a
 * mismatch. Read together, the tables show where the functions differ, above all in what happens
 * to trailing slashes and to absolute parts.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/groups/lexical_path.hpp"

namespace zorvia::shell::groups::lexical {
namespace {

// A ".." cancels the part before it; with nothing left to cancel it stays in a relative path and
// vanishes at the root. So in "a/../../b" the first ".." removes "a" and the second stays, giving
// "../b", while "/.." is just "/". A trailing slash survives, and an empty result becomes ".".
TEST(LexicalPath, Normalize) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "."},
        {".", "."},
        {"./", "./"},
        {"/", "/"},
        {"//", "/"},
        {"///a//b", "/a/b"},
        {"a/b/c", "a/b/c"},
        {"a/./b", "a/b"},
        {"a/./", "a/"},
        {"a/b/../c", "a/c"},
        {"a/b/", "a/b/"},
        {"a/..", "."},
        {"a/../", "./"},
        {"../a", "../a"},
        {"../../a/..", "../.."},
        {"a/../../b", "../b"},
        {"/..", "/"},
        {"/../a/../../b", "/b"},
        {"/a/b/./../c/", "/a/c/"},
        {"...", "..."},
        {"a/.../b", "a/.../b"},
        {"a/..b/c", "a/..b/c"},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(normalize(path), expected);
    }
}

// Empty parts are skipped, and the joined text is then normalized. A later part with a leading
// slash does not start over: "/a" and "/b" give "/a/b", unlike in the resolve cases.
TEST(LexicalPath, Join) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, "."},
        {{""}, "."},
        {{"a", "b"}, "a/b"},
        {{"/a", "/b"}, "/a/b"},
        {{"a/", "/b"}, "a/b"},
        {{"a", "", "b"}, "a/b"},
        {{"", "/x"}, "/x"},
        {{"a", "..", ".."}, ".."},
        {{"/a", "..", ".."}, "/"},
        {{"a", "b/"}, "a/b/"},
        {{"a", "./b", "../c"}, "a/c"},
    };
    for (const auto& [parts, expected] : cases) {
        SCOPED_TRACE(::testing::PrintToString(parts));
        EXPECT_EQ(join(parts), expected);
    }
}

// The last absolute part wins and drops everything before it, including the current folder: "a",
// "/b", "c" gives "/b/c". Trailing slashes are removed here, where normalize keeps them.
TEST(LexicalPath, ResolveAgainstCurrentFolder) {
    struct Case {
        std::vector<std::string> parts;
        std::string current;
        std::string expected;
    };
    const Case cases[] = {
        {{}, "/home/ada/work", "/home/ada/work"},
        {{"", ""}, "/home/ada/work", "/home/ada/work"},
        {{"a", "b"}, "/home/ada/work", "/home/ada/work/a/b"},
        {{"x/"}, "/home/ada/work", "/home/ada/work/x"},
        {{"/x", "y"}, "/home/ada/work", "/x/y"},
        {{"a", "/b", "c"}, "/home/ada/work", "/b/c"},
        {{"/a", "/b/"}, "/home/ada/work", "/b"},
        {{"/a/b/../c/"}, "/home/ada/work", "/a/c"},
        {{".."}, "/home/ada/work", "/home/ada"},
        {{"../../../.."}, "/home/ada/work", "/"},
        {{"/"}, "/home/ada/work", "/"},
        {{"a"}, "/", "/a"},
        {{}, "/", "/"},
    };
    for (const auto& [parts, current, expected] : cases) {
        SCOPED_TRACE(::testing::PrintToString(parts) + " in " + current);
        EXPECT_EQ(resolve(parts, current), expected);
    }
}

// Trailing slashes are ignored before the last part is cut off, so "/a/b//" gives "/a", and the
// slashes before the cut go too, as in "a/b//c". A path of one relative part answers ".".
TEST(LexicalPath, Dirname) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "."},       {"/", "/"},       {"//", "/"},       {"a", "."},     {"a/", "."},
        {".", "."},      {"..", "."},      {"/a", "/"},       {"//a", "/"},   {"/a/b", "/a"},
        {"/a/b/", "/a"}, {"/a/b//", "/a"}, {"a/b//c", "a/b"}, {"../a", ".."}, {"/a/b.txt", "/a"},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(dirname(path), expected);
    }
}

// The suffix is plain text, not an extension: "txt" taken from "b.txt" leaves "b.". It stays when
// it is the whole name, so ".txt" is not reduced to nothing.
TEST(LexicalPath, Basename) {
    struct Case {
        std::string path;
        std::string suffix;
        std::string expected;
    };
    const Case cases[] = {
        {"", "", ""},
        {"/", "", "/"},
        {"//", "", "/"},
        {"/", "/", "/"},
        {"a", "", "a"},
        {"..", "", ".."},
        {"/a/b", "", "b"},
        {"/a/b/", "", "b"},
        {"/a/b.txt", ".txt", "b"},
        {"/a/b.txt", "txt", "b."},
        {"/a/b.txt", ".md", "b.txt"},
        {"/a/.txt", ".txt", ".txt"},
        {"b.txt/", ".txt", "b"},
        {"/a/b.tar.gz", ".gz", "b.tar"},
        {"/a/b.tar.gz", "b.tar.gz.x", "b.tar.gz"},
    };
    for (const auto& [path, suffix, expected] : cases) {
        SCOPED_TRACE(path + " without " + suffix);
        EXPECT_EQ(basename(path, suffix), expected);
    }
}

// The answer carries no dot. Leading dots do not start an extension, so ".bashrc" and "..a" have
// none, yet ".a.b" has "b". A name ending in a dot answers nullopt, not an empty string.
TEST(LexicalPath, Extname) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"a.txt", "txt"},
        {"/a/b.tar.gz", "gz"},
        {"a..b", "b"},
        {".a.b", "b"},
        {"a.b/", "b"},
        {"/a.d/b", std::nullopt},
        {".bashrc", std::nullopt},
        {"/home/.config", std::nullopt},
        {"..a", std::nullopt},
        {"a.", std::nullopt},
        {"", std::nullopt},
        {"/", std::nullopt},
        {".", std::nullopt},
        {"..", std::nullopt},
        {"...", std::nullopt},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(extname(path), expected);
    }
}

// Only a leading slash counts; "~/a" is relative because the tilde is not expanded.
TEST(LexicalPath, IsAbsolute) {
    const std::pair<std::string, bool> cases[] = {
        {"/", true}, {"/a", true},   {"//a", true},  {"a", false},
        {"", false}, {"./a", false}, {"~/a", false}, {"../a", false},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(is_absolute(path), expected);
    }
}

} // namespace
} // namespace zorvia::shell::groups::lexical

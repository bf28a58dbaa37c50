// Libraries opened at run time: the reasons a page sees when one cannot be used, and calls
// through what was bound.
#include <cstring>

#include <gtest/gtest.h>

#include "core/shared_library.hpp"

namespace zorvia::core {
namespace {

TEST(SharedLibrary, BindsFunctionsThatCallLikeTheirDeclarations) {
    auto library = SharedLibrary::open("libc.so.6");
    ASSERT_TRUE(library) << library.error();
    decltype(&::strlen) length = nullptr;
    decltype(&::strcmp) compare = nullptr;
    ASSERT_TRUE(SharedLibrary::all_bound(
        {library->bind(length, "strlen"), library->bind(compare, "strcmp")}));
    EXPECT_EQ(length("school"), 6U);
    EXPECT_LT(compare("a", "b"), 0);

    // A moved-from handle leaves the library with the new owner.
    SharedLibrary moved = std::move(*library);
    decltype(&::strlen) again = nullptr;
    EXPECT_TRUE(moved.bind(again, "strlen"));
    EXPECT_EQ(again, length);
}

TEST(SharedLibrary, SaysWhichLibraryOrFunctionIsMissing) {
    const auto absent = SharedLibrary::open("libzorvia-no-such-library.so.1");
    ASSERT_FALSE(absent);
    EXPECT_TRUE(absent.error().starts_with("libzorvia-no-such-library.so.1 could not be loaded: "))
        << absent.error();

    auto library = SharedLibrary::open("libc.so.6");
    ASSERT_TRUE(library) << library.error();
    decltype(&::strlen) length = nullptr;
    decltype(&::strlen) nothing = nullptr;
    const auto bound = SharedLibrary::all_bound(
        {library->bind(length, "strlen"), library->bind(nothing, "zorvia_no_such_function")});
    ASSERT_FALSE(bound);
    EXPECT_EQ(bound.error(), "libc.so.6 has no function zorvia_no_such_function");
    EXPECT_EQ(nothing, nullptr);
}

} // namespace
} // namespace zorvia::core

#pragma once

// A shared library opened when a feature first needs it rather than at start, so that the
// program does not carry it, and all it pulls in, until then.
#include <expected>
#include <initializer_list>
#include <string>

namespace zorvia::core {

class SharedLibrary {
public:
    // Opens `soname` (such as "libcurl.so.4"). It stays loaded for the rest of the process, even
    // once this handle is gone: libraries with global state are never unloaded under a user.
    static std::expected<SharedLibrary, std::string> open(const char* soname);

    SharedLibrary(SharedLibrary&& other) noexcept;
    SharedLibrary& operator=(SharedLibrary&& other) noexcept;
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;
    ~SharedLibrary();

    // Points `slot` at the library's function `name`, with the type of its declaration.
    template <typename Function>
    std::expected<void, std::string> bind(Function*& slot, const char* name) const {
        void* address = find(name);
        if (address == nullptr) {
            return std::unexpected(missing(name));
        }
        slot = reinterpret_cast<Function*>(address); // NOLINT(*-reinterpret-cast): dlsym's contract
        return {};
    }

    // The first failure among binds, or success.
    static std::expected<void, std::string>
    all_bound(std::initializer_list<std::expected<void, std::string>> binds);

private:
    SharedLibrary(void* handle, std::string soname) : handle_(handle), soname_(std::move(soname)) {}
    void* find(const char* name) const;
    std::string missing(const char* name) const;

    void* handle_ = nullptr;
    std::string soname_;
};

// A library's table of functions, with the library that holds them.
template <typename Api>
struct OpenedLibrary {
    SharedLibrary library;
    Api api;
};

// The table `open_and_bind` makes, made once per process on first use (thread-safe); every caller
// gets the first outcome.
template <typename Api>
std::expected<const Api*, std::string>
open_once(std::expected<OpenedLibrary<Api>, std::string> (*open_and_bind)()) {
    static const auto opened = open_and_bind();
    if (!opened) {
        return std::unexpected(opened.error());
    }
    return &opened->api;
}

} // namespace zorvia::core

/*
 * Owns a dlopen handle: open creates it, a move passes it on and leaves null behind, and the
 * destructor closes a handle that is not null.
 */
#include "core/shared_library.hpp"

#include <dlfcn.h>
#include <utility>

namespace zorvia::core {

std::expected<SharedLibrary, std::string> SharedLibrary::open(const char* soname) {
    // RTLD_NOW resolves the library's undefined functions here, so a missing one fails the open
    // and not a later call. RTLD_NODELETE keeps the code mapped after dlclose, so bound function
    // pointers stay valid.
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr) {
        const char* reason = dlerror();
        return std::unexpected(std::string(soname) + " could not be loaded: " +
                               (reason != nullptr ? reason : "unknown reason"));
    }
    return SharedLibrary(handle, soname);
}

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), soname_(std::move(other.soname_)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
    if (this != &other) {
        if (handle_ != nullptr) {
            dlclose(handle_);
        }
        handle_ = std::exchange(other.handle_, nullptr);
        soname_ = std::move(other.soname_);
    }
    return *this;
}

SharedLibrary::~SharedLibrary() {
    if (handle_ != nullptr) {
        dlclose(handle_);
    }
}

void* SharedLibrary::find(const char* name) const {
    return dlsym(handle_, name);
}

std::string SharedLibrary::missing(const char* name) const {
    return soname_ + " has no function " + name;
}

std::expected<void, std::string>
SharedLibrary::all_bound(std::initializer_list<std::expected<void, std::string>> binds) {
    // The binds in the list have all run before this is entered; it only picks the first failure
    // in list order.
    for (const auto& bound : binds) {
        if (!bound) {
            return bound;
        }
    }
    return {};
}

} // namespace zorvia::core

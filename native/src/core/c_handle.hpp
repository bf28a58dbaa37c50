#pragma once

#include <memory>

namespace zorvia::core {

// A unique_ptr that hands its object back to a C library through `release`.
template <auto release>
struct ReleaseWith {
    template <typename T>
    void operator()(T* object) const {
        release(object);
    }
};

template <typename T, auto release>
using CHandle = std::unique_ptr<T, ReleaseWith<release>>;

} // namespace zorvia::core

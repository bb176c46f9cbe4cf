#pragma once

#include <optional>

#include "vesk/error.hpp"

namespace test_support {

// Reading the error of a result that holds a value is undefined: check first.
template <class T>
std::optional<vesk::VeskError> error_of(const vesk::Result<T>& r) {
    if (r)
        return std::nullopt;
    return r.error();
}

// Whether `r` failed with an error of kind K.
template <class K, class T>
bool fails_with(const vesk::Result<T>& r) {
    return !r && r.error().template is<K>();
}

}  // namespace test_support

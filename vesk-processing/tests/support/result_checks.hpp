#pragma once

#include <optional>

#include "vesk/error.hpp"

namespace vesk::testing {

// Reading the error of a result that holds a value is undefined: check first.
template <class T>
std::optional<VeskError> error_of(const Result<T>& r) {
    if (r)
        return std::nullopt;
    return r.error();
}

}  // namespace vesk::testing

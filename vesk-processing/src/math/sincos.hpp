#pragma once

// sincosf is a C library extension; elsewhere the two calls give the same values.

#include <cmath>

namespace vesk {

inline void sincos_f32(float x, float& s, float& c) {
#if defined(__GLIBC__)
    ::sincosf(x, &s, &c);
#else
    s = std::sin(x);
    c = std::cos(x);
#endif
}

}  // namespace vesk

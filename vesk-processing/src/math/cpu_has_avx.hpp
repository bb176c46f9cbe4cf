#pragma once

// Whether this CPU runs AVX, asked once: the vectorised forms of the math
// module are compiled for it and taken only where it is there. Only for
// x86-64 builds with GCC or Clang, where those forms exist.
#if defined(__GNUC__) && defined(__x86_64__)

namespace vesk::detail {

inline bool cpu_has_avx() {
    static const bool has = __builtin_cpu_supports("avx");
    return has;
}

}  // namespace vesk::detail

#endif

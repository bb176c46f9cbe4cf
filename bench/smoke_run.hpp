#pragma once

#include <cstdlib>

namespace bench {

// ORVALET_BENCH_SMOKE set (any value; the bench-smoke tests set it) makes a
// smoke run: every benchmark sets up at a small size and runs its code once
// or a few times, so that a set-up that aborts fails the tests within
// seconds. Its figures mean nothing. Read while the benchmarks register,
// before benchmark::Initialize.
inline bool smoke_run() {
    static const bool smoke = std::getenv("ORVALET_BENCH_SMOKE") != nullptr;
    return smoke;
}

// `full` in a measuring run, `small` in a smoke run.
template <class T>
T smoke_or(T full, T small) {
    return smoke_run() ? small : full;
}

}  // namespace bench

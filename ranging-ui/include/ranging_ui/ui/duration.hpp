#pragma once

#include <cstdint>

namespace ranging_ui::ui {

// Time since "Start": whole seconds and nanoseconds (0 .. 999,999,999).
struct Duration {
    std::uint64_t secs = 0;
    std::uint32_t nanos = 0;

    double as_seconds() const { return static_cast<double>(secs) + static_cast<double>(nanos) / 1e9; }

    friend constexpr bool operator==(const Duration&, const Duration&) = default;
};

}  // namespace ranging_ui::ui

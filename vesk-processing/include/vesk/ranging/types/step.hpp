#pragma once

#include <cstddef>
#include <cstdint>

#include "vesk/ranging/types/meta.hpp"

namespace vesk {

// Step::mode. A tone step stores its sample; steps of the two modes without
// effect are absorbed; every other value is refused.
namespace step_mode {
enum : std::uint32_t {
    invalid = 0,  // what the reader makes of the kinds that carry no tone step
    no_effect = 1,
    also_no_effect = 2,
    tone = 3,
};
}  // namespace step_mode

// Step::step_position of a tone step; every value other than initial and
// final is an intermediate step.
namespace step_position {
enum : std::uint32_t {
    initial = 0,
    intermediate = 1,
    final = 2,
};
}  // namespace step_position

// The digest of one tone step, made by every entry point that takes steps.
struct Step {
    float timestamp = 0.0f;  // seconds
    Meta meta;
    std::uint32_t mode = step_mode::invalid;
    std::uint32_t step_position = step_position::initial;
    std::size_t tone_index = 0;       // 0..83
    Complex sample;
    float frequency_a = 0.0f;     // hertz
    float tone_frequency = 0.0f;  // hertz
    float time_a = 0.0f;          // seconds
    float time_b = 0.0f;          // seconds, carried only

    friend constexpr bool operator==(const Step&, const Step&) = default;
};

}  // namespace vesk

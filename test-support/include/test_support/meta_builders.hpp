#pragma once
// The measurement descriptions the library's tests range with.
#include <cstdint>

#include "vesk/ranging/types/meta.hpp"

namespace test_support {

inline vesk::Transceiver transceiver(std::uint64_t id, std::uint8_t antenna, std::uint64_t group_id = 0) {
    vesk::Transceiver t;
    t.id = id;
    t.antenna.id = antenna;
    t.group_id = group_id;
    return t;
}

// Tests that tell measurements apart name their ids; the others share one.
inline vesk::Meta meta(const vesk::Transceiver& first, const vesk::Transceiver& second,
                       std::uint32_t measurement_id = 7) {
    vesk::Meta m;
    m.transceivers = {first, second};
    m.measurement_id = measurement_id;
    return m;
}

}  // namespace test_support

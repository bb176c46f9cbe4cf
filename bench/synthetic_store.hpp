#pragma once

#include <cstddef>

#include "ranging_ui/store/measurement_data.hpp"

namespace bench {

// Records `count` measurements at 60 per second from time 0 through the
// store's own write path: a distance drifting slowly under noise, and 200
// different normalised CIRs in turn, each measurement with its own copy, as
// a recording holds them (an hour takes about 2.6 GB).
void record_synthetic(ranging_ui::store::MeasurementData& data, std::size_t count);

}  // namespace bench

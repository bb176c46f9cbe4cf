#pragma once

#include "vesk/rproc.h"

namespace fuzz_support {

// One flow of each kind through the C interface, made once per process;
// each input resets the ones it uses.
struct RprocFlows {
    SpectralRangingFlow* sr = rproc_sr_create(1.0e6f, -0.5f);
    TemporalDiversityRangingFlow* tdr = rproc_tdr_create(1.0e6f, -0.5f, 1);
};

inline RprocFlows& rproc_flows() {
    static RprocFlows flows;
    return flows;
}

}  // namespace fuzz_support

// rproc_sr_consume_tone_sequence on up to four messages per input (so both
// halves of a measurement can meet), from a fresh flow each time; inputs of
// odd length are given one byte off an 8-byte boundary.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.hpp"
#include "rproc_flows.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SpectralRangingFlow* flow = fuzz_support::rproc_flows().sr;
    const auto parts = fuzz_support::split(std::span(data, size), 4);
    const std::size_t shift = size % 2;
    rproc_sr_reset(flow);
    for (const auto part : parts) {
        std::vector<std::uint8_t> copy(part.size() + 1);
        if (!part.empty()) {
            std::memcpy(copy.data() + shift, part.data(), part.size());
        }
        (void)rproc_sr_consume_tone_sequence(flow, ByteSlice{copy.data() + shift, part.size()});
    }
    return 0;
}

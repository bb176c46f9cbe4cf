// rproc_tdr_consume_transceiver_result on up to four messages per input, from
// a fresh flow. Each message is handed over in a block of the library's own,
// which the call must release on every return (a leak or a double release is
// caught), and once more as a borrowed buffer of capacity 0.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_support.hpp"
#include "vesk/envelope/reader.hpp"
#include "vesk/rproc.h"

namespace {

TemporalDiversityRangingFlow* flow = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    flow = rproc_tdr_create(1.0e6f, -0.5f, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = fuzz_support::split(std::span(data, size), 4);
    rproc_tdr_reset(flow);
    for (const auto part : parts) {
        ByteBuffer owned = rproc_test_byte_vector(part.size());
        if (!part.empty()) {
            std::memcpy(owned.data, part.data(), part.size());
        }
        (void)rproc_tdr_consume_transceiver_result(flow, owned);
    }
    rproc_tdr_reset(flow);
    for (const auto part : parts) {
        const vesk::AlignedBytes aligned(part);
        ByteBuffer borrowed{const_cast<std::uint8_t*>(aligned.bytes().data()), part.size(), 0};
        (void)rproc_tdr_consume_transceiver_result(flow, borrowed);
    }
    return 0;
}

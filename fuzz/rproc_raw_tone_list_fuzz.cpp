// rproc_sr_consume_raw_tone_list and rproc_tdr_consume_raw_tone_list on the
// same bytes, from fresh flows; the distances go to exactly 100 floats, so a
// write beyond them is caught.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz_support.hpp"
#include "rproc_flows.hpp"
#include "vesk/envelope/reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto [sr, tdr] = fuzz_support::rproc_flows();
    // Never a null pointer, also for an empty input: that stops the call by contract.
    const vesk::AlignedBytes input({data, size});
    static const capnp::word one_word{};
    const auto* bytes = size == 0 ? reinterpret_cast<const std::uint8_t*>(&one_word) : input.bytes().data();
    const auto distances = std::make_unique<float[]>(100);
    rproc_sr_reset(sr);
    rproc_sr_consume_raw_tone_list(sr, bytes, size, distances.get());
    rproc_tdr_reset(tdr);
    rproc_tdr_consume_raw_tone_list(tdr, bytes, size, distances.get());
    // The unaligned path, for inputs of odd length.
    if (size % 2 == 1) {
        auto shifted = std::make_unique<std::uint8_t[]>(size + 1);
        std::memcpy(shifted.get() + 1, data, size);
        rproc_sr_reset(sr);
        rproc_sr_consume_raw_tone_list(sr, shifted.get() + 1, size, distances.get());
    }
    return 0;
}

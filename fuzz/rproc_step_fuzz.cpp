// Tone steps through the four step functions of the two flows, from fresh
// flows. The input is a row of records: the StepRecord bytes, one selector
// byte, then two floats of tone samples. The samples lie in a block of
// exactly min(count, 1) pairs, so a read of a refused count is caught.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz_support.hpp"
#include "rproc_flows.hpp"

namespace {

constexpr std::size_t record_size = sizeof(StepRecord) + 1 + 2 * sizeof(float);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto [sr, tdr] = fuzz_support::rproc_flows();
    rproc_sr_reset(sr);
    rproc_tdr_reset(tdr);
    for (std::size_t at = 0; at + record_size <= size && at < 400 * record_size; at += record_size) {
        StepRecord record;
        std::memcpy(&record, data + at, sizeof record);
        const std::uint8_t select = data[at + sizeof record];
        std::unique_ptr<float[]> samples;
        if (record.tone_sample_count != 0) {
            samples = std::make_unique<float[]>(2);
            std::memcpy(samples.get(), data + at + sizeof record + 1, 2 * sizeof(float));
        }
        record.tone_samples = samples.get();
        const bool encode = (select & 0x80) != 0;
        switch (select & 3) {
            case 0:
                (void)rproc_sr_consume_step(sr, &record);
                (void)rproc_tdr_consume_step(tdr, &record);
                break;
            case 1:
                rproc_free_byte_buffer(rproc_sr_consume_step_output(sr, &record, (select >> 2) & 3, encode));
                break;
            case 2:
                rproc_free_byte_buffer(
                    rproc_tdr_consume_step_output(tdr, &record, (select >> 2) & 1, encode));
                break;
            default: {
                ByteBuffer one_way =
                    rproc_tdr_consume_step_output(tdr, &record, TdrOneWayRangingResult, false);
                (void)rproc_tdr_consume_transceiver_result(tdr, one_way);
                break;
            }
        }
    }
    return 0;
}

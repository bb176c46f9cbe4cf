// C interface of the temporal-diversity ranging flow.

#include "ranging/flows/temporal_diversity_ranging/libc.hpp"

#include <cstdint>
#include <span>
#include <vector>

#include "vesk/envelope/writer.hpp"
#include "vesk/invariant.hpp"
#include "vesk/rproc.h"

namespace vesk::libc {

namespace {

// The one flow that every create hands out, in its Empty state from constant initialisation
// onwards.
constinit FlowInstance<TemporalDiversityRangingFlow> instance;

// The C handle is the address that rproc_tdr_create returned. Nothing is checked here, so the
// pointer must come from that call.
TemporalDiversityRangingFlow& flow_at(::TemporalDiversityRangingFlow* p_flow) {
    return *reinterpret_cast<TemporalDiversityRangingFlow*>(p_flow);
}

// The diversity distance of an output; `unexpected` is the stop message for
// an output that the selector rules out.
float diversity_distance(const TemporalDiversityRangingOutput& output, std::string_view unexpected) {
    // A one-way RangingResult stops the process with `unexpected`. The callers here select only
    // the diversity result.
    const auto* mean = std::get_if<DiversityResult>(&output);
    if (mean == nullptr)
        stop_with_message(unexpected);
    // A diversity result without a distance answers the same NaN as a missing output, so the C
    // caller cannot tell them apart.
    return mean->distance ? mean->distance->value : no_distance();
}

// Serialises the selected output, with the asserts tying each alternative to its selector. A
// writer failure, or no bytes, gives the empty buffer.
ByteBuffer serialised(const TemporalDiversityRangingOutput& output, TdrSelect output_select,
                      bool encode_frame) {
    Result<std::vector<std::uint8_t>> bytes;
    if (const auto* result = std::get_if<RangingResult>(&output)) {
        VESK_ASSERT(output_select == TdrSelect::TdrOneWayRangingResult,
                    "matches!(output_select, TdrSelect::TdrOneWayRangingResult)");
        // Here a ranging result must be one-way; any other result type stops the process.
        const auto* one_way = std::get_if<OneWayRangingResult>(result);
        if (one_way == nullptr)
            stop_with_message("Unexpected result type");
        bytes = write_one_way_ranging_result(*one_way, encode_frame);
    } else {
        // Any selector other than the one-way one stands for the diversity result, matching the
        // mapping in rproc_tdr_consume_step_output.
        VESK_ASSERT(output_select != TdrSelect::TdrOneWayRangingResult,
                    "matches!(output_select, TdrSelect::TdrDiversityResult)");
        bytes = write_diversity_result(std::get<DiversityResult>(output), encode_frame);
    }
    if (!bytes)
        return empty_byte_buffer();
    return to_byte_buffer(*bytes);
}

}  // namespace

Answer<TemporalDiversityRangingOutput> tdr_consume_step(TemporalDiversityRangingFlow& flow,
                                                        const StepRecord& record, TdrSelect output_select) {
    // A record with more than one sample is refused before the flow sees it, so the flow's state
    // is left untouched.
    Checked<Step> step = step_from_record(record);
    if (!step)
        return std::unexpected(step.error());
    return answer(flow.consume(*step, output_select));
}

Answer<TemporalDiversityRangingOutput> tdr_consume_transceiver_result(TemporalDiversityRangingFlow& flow,
                                                                      std::span<const std::uint8_t> message) {
    // The readers taken from `reader` are used only within this frame, while it is still alive.
    CallerMessage reader(message.data(), message.size());
    auto root = reader.member();
    if (!root)
        return std::unexpected(root.error());
    auto payload =
        payload_of<schema::ResultData>(*root, member::transceiver_result_data, not_transceiver_result_data);
    if (!payload)
        return std::unexpected(payload.error());
    // A result that cannot be read becomes a refusal rather than a flow error, since the flow
    // never saw it.
    Result<OneWayRangingResult> result = read_one_way_ranging_result(*payload);
    if (!result)
        return refuse(result.error());
    // A transceiver result always asks for the diversity result, so the one-way result goes
    // through both the temporal and the diversity stages.
    return answer(flow.consume(RangingResult(*result), TdrSelect::TdrDiversityResult));
}

RawToneListOutcome tdr_consume_raw_tone_list(TemporalDiversityRangingFlow& flow, const std::uint8_t* data,
                                             std::size_t length, float* distances) {
    // A step that yields no output writes no distance. A diversity result without a distance still
    // writes the NaN of no_distance() and counts toward the limit of 100.
    return consume_raw_tone_list(data, length, distances, [&](const Step& step) -> std::optional<float> {
        auto output = flow.consume(step, TdrSelect::TdrDiversityResult);
        if (!output)
            return std::nullopt;
        return diversity_distance(*output, "Unexpected output type.");
    });
}

}  // namespace vesk::libc

using namespace vesk::libc;

extern "C" {

// Every call returns the same flow. Once the first call has built it, the parameters of later
// calls have no effect.
TemporalDiversityRangingFlow* rproc_tdr_create(float frequency_step, float distance_offset,
                                               uint64_t distance_count) {
    return reinterpret_cast<TemporalDiversityRangingFlow*>(instance.create(
        [&] { return vesk::TemporalDiversityRangingFlow(frequency_step, distance_offset, distance_count); }));
}

void rproc_tdr_reset(TemporalDiversityRangingFlow* p_flow) {
    flow_at(p_flow).reset();
}

// A refused record, a flow error or a caught exception all return the quiet NaN of no_distance().
float rproc_tdr_consume_step(TemporalDiversityRangingFlow* p_flow, const StepRecord* p_input) {
    try {
        auto output = tdr_consume_step(flow_at(p_flow), *p_input, vesk::TdrSelect::TdrDiversityResult);
        if (!output)
            return no_distance();
        return diversity_distance(*output, "Unexpected result type");
    } catch (...) {
        return no_distance();
    }
}

ByteBuffer rproc_tdr_consume_step_output(TemporalDiversityRangingFlow* p_flow, const StepRecord* p_input,
                                         TdrSelect output_select, bool encode_frame) {
    try {
        // Every value other than 0 selects the diversity result.
        const auto select = output_select == 0 ? vesk::TdrSelect::TdrOneWayRangingResult
                                               : vesk::TdrSelect::TdrDiversityResult;
        // The same `select` is passed to serialised, whose asserts expect the output alternative
        // that it chose.
        auto output = tdr_consume_step(flow_at(p_flow), *p_input, select);
        if (!output)
            return empty_byte_buffer();
        return serialised(*output, select, encode_frame);
    } catch (...) {
        return empty_byte_buffer();
    }
}

// Takes ownership of `message`: a block it owns is freed after the distance is worked out, both on
// success and after a caught exception.
float rproc_tdr_consume_transceiver_result(TemporalDiversityRangingFlow* p_flow, ByteBuffer message) {
    VESK_ASSERT(p_flow != nullptr, "!p_flow.is_null()");
    // Starting from NaN, a refused message or a flow error answers no distance.
    float distance = no_distance();
    try {
        auto output =
            tdr_consume_transceiver_result(flow_at(p_flow), caller_bytes(message.data, message.length));
        if (output)
            distance = diversity_distance(*output, "Unexpected output type.");
    } catch (...) {
        distance = no_distance();
    }
    release_owned_block(message);
    return distance;
}

// Distances are written into `distances` from its start, at most 100 of them, so it needs that
// much room. The outcome, with its count and refusal, is discarded here.
void rproc_tdr_consume_raw_tone_list(TemporalDiversityRangingFlow* p_flow, const uint8_t* p_input,
                                     uint64_t length, float* distances) {
    VESK_ASSERT(p_flow != nullptr, "!p_flow.is_null()");
    VESK_ASSERT(p_input != nullptr, "!p_input.is_null()");
    try {
        tdr_consume_raw_tone_list(flow_at(p_flow), p_input, length, distances);
    } catch (...) {
        // A list stops where it cannot be read further.
    }
}

}  // extern "C"

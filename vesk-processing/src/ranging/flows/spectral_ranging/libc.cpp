// C interface of the spectral-ranging flow.

#include "ranging/flows/spectral_ranging/libc.hpp"

#include <cstdint>
#include <span>
#include <vector>

#include "vesk/envelope/writer.hpp"
#include "vesk/invariant.hpp"
#include "vesk/rproc.h"

namespace vesk::libc {

namespace {

// The one flow that every create hands out. constinit makes its Empty state ready before any
// dynamic initialisation, so a create made during start-up still finds it.
constinit FlowInstance<CSpectralRangingFlow> instance;

// The C handle is the address that rproc_sr_create returned for the instance's flow. Nothing is
// checked here, so the pointer must come from that call.
CSpectralRangingFlow& flow_at(::SpectralRangingFlow* p_flow) {
    return *reinterpret_cast<CSpectralRangingFlow*>(p_flow);
}

// The two-way distance of an output; `unexpected` is the stop message for
// any other output.
float two_way_distance(const SpectralRangingOutput& output, std::string_view unexpected) {
    // Anything but a RangingResult that holds a two-way result stops the process with
    // `unexpected`. Every caller here selects SrRangingResult.
    const auto* result = std::get_if<RangingResult>(&output);
    const auto* two_way = result ? std::get_if<TwoWayRangingResult>(result) : nullptr;
    if (two_way == nullptr)
        stop_with_message(unexpected);
    return two_way->distance.value;
}

// Serialises the output that the selector asked for. The asserts tie each alternative of the
// variant to its selector. A writer failure, or no bytes, gives the empty buffer rather than an
// error.
ByteBuffer serialised(const SpectralRangingOutput& output, SrSelect output_select, bool encode_frame) {
    Result<std::vector<std::uint8_t>> bytes;
    if (const auto* one_way = std::get_if<OneWaySpectrum>(&output)) {
        VESK_ASSERT(output_select == SrSelect::SrOneWaySpectrum,
                    "matches!(output_select, SrSelect::SrOneWaySpectrum)");
        bytes = write_one_way_spectrum(*one_way, encode_frame);
    } else if (const auto* two_way = std::get_if<TwoWaySpectrum>(&output)) {
        VESK_ASSERT(output_select == SrSelect::SrTwoWaySpectrum,
                    "matches!(output_select, SrSelect::SrTwoWaySpectrum)");
        bytes = write_two_way_spectrum(*two_way, encode_frame);
    } else {
        VESK_ASSERT(output_select == SrSelect::SrRangingResult,
                    "matches!(output_select, SrSelect::SrRangingResult)");
        // Here a ranging result must be two-way; any other result type stops the process.
        const auto* result = std::get_if<TwoWayRangingResult>(&std::get<RangingResult>(output));
        if (result == nullptr)
            stop_with_message("Unexpected result type");
        bytes = write_two_way_ranging_result(*result, encode_frame);
    }
    if (!bytes)
        return empty_byte_buffer();
    return to_byte_buffer(*bytes);
}

}  // namespace

Answer<SpectralRangingOutput> sr_consume_step(CSpectralRangingFlow& flow, const StepRecord& record,
                                              SrSelect output_select) {
    // A record with more than one sample is refused before the flow sees it, so the flow's state
    // is left untouched.
    Checked<Step> step = step_from_record(record);
    if (!step)
        return std::unexpected(step.error());
    return answer(flow.consume(*step, output_select));
}

Answer<SpectralRangingOutput> sr_consume_tone_sequence(CSpectralRangingFlow& flow,
                                                       std::span<const std::uint8_t> message) {
    // The readers taken from `reader` are used only within this frame, while it is still alive.
    CallerMessage reader(message.data(), message.size());
    auto root = reader.member();
    if (!root)
        return std::unexpected(root.error());
    auto payload =
        payload_of<schema::SpectrumData>(*root, member::tone_sequence_data, not_tone_sequence_data);
    if (!payload)
        return std::unexpected(payload.error());
    // A spectrum that cannot be read becomes a refusal rather than a flow error, since the flow
    // never saw it.
    Result<OneWaySpectrum> spectrum = read_one_way_spectrum(*payload);
    if (!spectrum)
        return refuse(spectrum.error());
    return answer(flow.consume(*spectrum, SrSelect::SrRangingResult));
}

RawToneListOutcome sr_consume_raw_tone_list(CSpectralRangingFlow& flow, const std::uint8_t* data,
                                            std::size_t length, float* distances) {
    // A step for which the flow gives no output, such as NoOutput, writes no distance, and the
    // list goes on with the next element.
    return consume_raw_tone_list(data, length, distances, [&](const Step& step) -> std::optional<float> {
        auto output = flow.consume(step, SrSelect::SrRangingResult);
        if (!output)
            return std::nullopt;
        return two_way_distance(*output, "Unexpected output type.");
    });
}

}  // namespace vesk::libc

using namespace vesk::libc;

extern "C" {

// Every call returns the same flow. Once the first call has built it, the parameters of later
// calls have no effect.
SpectralRangingFlow* rproc_sr_create(float frequency_step, float distance_offset) {
    return reinterpret_cast<SpectralRangingFlow*>(
        instance.create([&] { return CSpectralRangingFlow::create(frequency_step, distance_offset); }));
}

void rproc_sr_reset(SpectralRangingFlow* p_flow) {
    flow_at(p_flow).reset();
}

// A refused record, a flow error or a caught exception all return the quiet NaN of no_distance().
float rproc_sr_consume_step(SpectralRangingFlow* p_flow, const StepRecord* p_input) {
    try {
        auto output = sr_consume_step(flow_at(p_flow), *p_input, vesk::SrSelect::SrRangingResult);
        if (!output)
            return no_distance();
        return two_way_distance(*output, "Unexpected result type");
    } catch (...) {
        return no_distance();
    }
}

ByteBuffer rproc_sr_consume_step_output(SpectralRangingFlow* p_flow, const StepRecord* p_input,
                                        SrSelect output_select, bool encode_frame) {
    // A selector outside the three values would only be noticed once a result
    // comes out; it is refused before the step changes anything.
    if (output_select > SrRangingResult)
        return empty_byte_buffer();
    // The selector, now known to be one of the three values, picks both the flow's output and the
    // writer in serialised.
    try {
        const auto select = static_cast<vesk::SrSelect>(output_select);
        auto output = sr_consume_step(flow_at(p_flow), *p_input, select);
        if (!output)
            return empty_byte_buffer();
        return serialised(*output, select, encode_frame);
    } catch (...) {
        return empty_byte_buffer();
    }
}

// A null data pointer is taken as an empty message.
float rproc_sr_consume_tone_sequence(SpectralRangingFlow* p_flow, ByteSlice message) {
    VESK_ASSERT(p_flow != nullptr, "!p_flow.is_null()");
    try {
        auto output = sr_consume_tone_sequence(flow_at(p_flow), caller_bytes(message.data, message.length));
        if (!output)
            return no_distance();
        return two_way_distance(*output, "Unexpected output type.");
    } catch (...) {
        return no_distance();
    }
}

// Distances are written into `distances` from its start, at most raw_tone_list_max_distances of
// them, so it needs that much room. The outcome, with its count and refusal, is discarded here.
void rproc_sr_consume_raw_tone_list(SpectralRangingFlow* p_flow, const uint8_t* p_input, uint64_t length,
                                    float* distances) {
    VESK_ASSERT(p_flow != nullptr, "!p_flow.is_null()");
    VESK_ASSERT(p_input != nullptr, "!p_input.is_null()");
    try {
        sr_consume_raw_tone_list(flow_at(p_flow), p_input, length, distances);
    } catch (...) {
        // A list stops where it cannot be read further.
    }
}

}  // extern "C"

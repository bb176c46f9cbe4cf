/*
 * C interface of the two ranging flows of the vesk processing library.
 *
 * Each flow is one static instance of the library: create it once with
 * rproc_sr_create / rproc_tdr_create, then pass the returned pointer to the
 * other functions of that flow. Creates may overlap: every caller gets the
 * instance once it is fully built. Other calls on one instance must not
 * overlap; the library takes no lock.
 *
 * Answers without a value: the distance functions return the quiet NaN with
 * the bit pattern 0x7FC00000, the output functions the empty ByteBuffer
 * (data NULL, length 0, capacity 0). This covers every error of a flow
 * ("nothing is due yet" included) and every refused input: bytes that are not
 * a readable message, an envelope holding another member than the one
 * required, a payload that cannot be converted, a StepRecord whose
 * tone_sample_count is above 1, a spectral output selector outside 0 to 2. A
 * refused input leaves the flow unchanged; a raw tone list stops at the
 * refused element, the elements before it stay processed. The reason of a
 * refusal is not reported.
 *
 * Messages are Cap'n Proto messages in the standard stream framing. They are
 * read in place when their first byte lies on an 8-byte boundary and from an
 * aligned copy otherwise; bytes after the message are ignored.
 *
 * Compiles as C99 and as C++.
 */
#ifndef VESK_RPROC_H
#define VESK_RPROC_H

#include <stdbool.h>
#include <stdint.h>

#if defined(_WIN32)
#if defined(RPROC_BUILDING)
#define RPROC_API __declspec(dllexport)
#elif defined(RPROC_STATIC)
#define RPROC_API
#else
#define RPROC_API __declspec(dllimport)
#endif
#else
#define RPROC_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * One tone step: 96 bytes, alignment 8, in the natural C layout (the gaps
 * after measurement_id, the antenna ids, tone_index and tone_sample_count are
 * padding and are not read). Times are integer picoseconds. tone_samples
 * points to tone_sample_count I/Q pairs (real part first); with a count of 0
 * it is not read and may be NULL. A count above 1 is refused.
 */
typedef struct StepRecord {
    uint32_t mode;
    uint32_t step_position;
    uint32_t measurement_id;
    int64_t timestamp_ps;
    uint64_t transceiver0_id;
    uint8_t transceiver0_antenna_id;
    float frequency_a;
    uint64_t transceiver1_id;
    uint8_t transceiver1_antenna_id;
    float tone_frequency;
    uint16_t tone_index;
    const float* tone_samples;
    uint16_t tone_sample_count;
    int64_t time_a_ps;
    int64_t time_b_ps;
} StepRecord;

/*
 * A byte block handed out by the library. The receiver owns it and gives it
 * back exactly once, to rproc_free_byte_buffer or to
 * rproc_tdr_consume_transceiver_result. A buffer with capacity 0 owns nothing.
 */
typedef struct ByteBuffer {
    uint8_t* data;
    uint64_t length;
    uint64_t capacity;
} ByteBuffer;

/* Borrowed bytes, read during the call only. */
typedef struct ByteSlice {
    const uint8_t* data;
    uint64_t length;
} ByteSlice;

/* Output selector of the spectral-ranging flow (a 32-bit value). */
typedef uint32_t SrSelect;
enum {
    SrOneWaySpectrum = 0, /* every one-way spectrum, as a ToneSequenceData envelope */
    SrTwoWaySpectrum = 1, /* the two-way spectrum, as a TwoWaySpectrumData envelope */
    SrRangingResult = 2   /* the two-way result, as a RangingResultData envelope */
};

/* Output selector of the temporal-diversity flow (a 32-bit value); every
 * value other than 0 selects the diversity result. */
typedef uint32_t TdrSelect;
enum {
    TdrOneWayRangingResult = 0, /* every one-way result, as a TransceiverResultData envelope */
    TdrDiversityResult = 1      /* the diversity result, as a DiversityResultData envelope */
};

typedef struct SpectralRangingFlow SpectralRangingFlow;
typedef struct TemporalDiversityRangingFlow TemporalDiversityRangingFlow;

/* A new buffer of n bytes, byte k holding k modulo 256. For n = 0 the buffer
 * has length and capacity 0 and owns no block (data is not NULL but must be
 * neither read nor freed). */
RPROC_API ByteBuffer rproc_test_byte_vector(uint64_t n);

/* Frees the block of a buffer whose data is not NULL and whose length and
 * capacity are both non-zero; any other buffer is left alone. */
RPROC_API void rproc_free_byte_buffer(ByteBuffer buffer);

/* Spectral-ranging flow. A second create leaves the instance unchanged and
 * returns it. */
RPROC_API SpectralRangingFlow* rproc_sr_create(float frequency_step, float distance_offset);
RPROC_API void rproc_sr_reset(SpectralRangingFlow* p_flow);
RPROC_API float rproc_sr_consume_step(SpectralRangingFlow* p_flow, const StepRecord* p_input);
/* output_select outside 0 to 2 is refused with the empty buffer. With
 * encode_frame the bytes are COBS-encoded, without a terminating zero. */
RPROC_API ByteBuffer rproc_sr_consume_step_output(SpectralRangingFlow* p_flow, const StepRecord* p_input,
                                                  SrSelect output_select, bool encode_frame);
/* The envelope must hold ToneSequenceData. */
RPROC_API float rproc_sr_consume_tone_sequence(SpectralRangingFlow* p_flow, ByteSlice message);
/* The envelope must hold a list of envelopes, each holding RawToneData. Every
 * distance that comes out is written to distances, at most 100; no other
 * element of distances is touched. */
RPROC_API void rproc_sr_consume_raw_tone_list(SpectralRangingFlow* p_flow, const uint8_t* p_input,
                                              uint64_t length, float* distances);

/* Temporal-diversity flow. A second create leaves the instance unchanged and
 * returns it. */
RPROC_API TemporalDiversityRangingFlow* rproc_tdr_create(float frequency_step, float distance_offset,
                                                         uint64_t distance_count);
RPROC_API void rproc_tdr_reset(TemporalDiversityRangingFlow* p_flow);
RPROC_API float rproc_tdr_consume_step(TemporalDiversityRangingFlow* p_flow, const StepRecord* p_input);
RPROC_API ByteBuffer rproc_tdr_consume_step_output(TemporalDiversityRangingFlow* p_flow,
                                                   const StepRecord* p_input, TdrSelect output_select,
                                                   bool encode_frame);
/* Takes over message (the envelope must hold TransceiverResultData) and
 * releases it before returning, refusals included: pass a buffer from
 * rproc_tdr_consume_step_output without COBS encoding, or one with capacity 0,
 * and do not use it afterwards. */
RPROC_API float rproc_tdr_consume_transceiver_result(TemporalDiversityRangingFlow* p_flow,
                                                     ByteBuffer message);
RPROC_API void rproc_tdr_consume_raw_tone_list(TemporalDiversityRangingFlow* p_flow, const uint8_t* p_input,
                                               uint64_t length, float* distances);

#ifdef __cplusplus
}
#endif

#endif /* VESK_RPROC_H */

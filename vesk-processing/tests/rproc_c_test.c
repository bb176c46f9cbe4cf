/* Ranges one measurement through both flows of the shared library, from C. */
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <vesk/rproc.h>

#define TONES 84
#define STEP_HZ 1.0e6f
#define DISTANCE_M 5.0

/* check() counts each failed condition here, and main's exit code depends on this count. */
static int failures = 0;

static void check(int ok, const char* what) {
    if (!ok) {
        printf("FAILED: %s\n", what);
        failures += 1;
    }
}

/* The one-way samples of a path of DISTANCE_M: tone k turned by 2 pi k df d / c. */
static float samples[TONES][2];

static void make_samples(void) {
    int k;
    for (k = 0; k < TONES; ++k) {
        const double phase = -2.0 * 3.14159265358979323846 * k * STEP_HZ * DISTANCE_M / 3.0e8;
        samples[k][0] = (float)cos(phase);
        samples[k][1] = (float)sin(phase);
    }
}

/* Tone step k of the direction from -> to. */
static StepRecord step(int k, uint64_t from, uint64_t to) {
    StepRecord r;
    memset(&r, 0, sizeof r);
    r.mode = 3;
    /* The first tone is the initial step (position 0) and the last is the final step (position 2);
       all others are intermediate. */
    r.step_position = k == 0 ? 0 : (k == TONES - 1 ? 2 : 1);
    r.measurement_id = 42;
    r.timestamp_ps = 1000000 + k;
    r.transceiver0_id = from;
    r.transceiver0_antenna_id = 1;
    r.transceiver1_id = to;
    r.transceiver1_antenna_id = 1;
    r.tone_frequency = 2.402e9f + (float)k * STEP_HZ;
    r.frequency_a = r.tone_frequency;
    r.tone_index = (uint16_t)k;
    /* Each record points at its one sample in the shared array, which must outlive the call. */
    r.tone_samples = samples[k];
    r.tone_sample_count = 1;
    return r;
}

static int is_quiet_nan(float f) {
    uint32_t bits;
    memcpy(&bits, &f, sizeof bits);
    /* Only the positive quiet NaN with a zero payload passes. */
    return bits == 0x7FC00000u;
}

static void byte_vector(void) {
    ByteBuffer b = rproc_test_byte_vector(300);
    ByteBuffer none = rproc_test_byte_vector(0);
    ByteBuffer empty = {NULL, 0, 0};
    uint64_t k;
    int pattern = b.length == 300 && b.capacity >= 300;
    for (k = 0; pattern && k < 300; ++k)
        pattern = b.data[k] == (uint8_t)(k % 256);
    check(pattern, "test byte vector holds k modulo 256");
    /* A zero-length vector still has a non-null data pointer. */
    check(none.length == 0 && none.capacity == 0 && none.data != NULL, "test byte vector of 0 owns nothing");
    rproc_free_byte_buffer(b);
    rproc_free_byte_buffer(none);
    /* Freeing a buffer whose fields are all null and zero is also exercised. */
    rproc_free_byte_buffer(empty);
}

static void spectral(void) {
    SpectralRangingFlow* flow = rproc_sr_create(STEP_HZ, 0.0f);
    float d = 0.0f;
    int k, all_nan = 1;
    rproc_sr_reset(flow);
    for (k = 0; k < TONES; ++k) {
        StepRecord r = step(k, 1, 2);
        /* No step of the first direction alone may give anything but NaN. */
        all_nan = all_nan && is_quiet_nan(rproc_sr_consume_step(flow, &r));
    }
    check(all_nan, "spectral: first direction gives NaN");
    for (k = 0; k < TONES; ++k) {
        StepRecord r = step(k, 2, 1);
        if (k < TONES - 1) {
            check(is_quiet_nan(rproc_sr_consume_step(flow, &r)), "spectral: NaN before the final step");
        } else {
            /* The final step asks for the result as a byte buffer, which the test expects to
               contain no zero byte. */
            ByteBuffer framed = rproc_sr_consume_step_output(flow, &r, SrRangingResult, true);
            uint64_t i;
            int no_zero = framed.length > 0;
            for (i = 0; i < framed.length; ++i)
                no_zero = no_zero && framed.data[i] != 0;
            check(no_zero, "spectral: the framed result holds no zero byte");
            rproc_free_byte_buffer(framed);
        }
    }
    /* The same measurement again, ending in a distance. */
    for (k = 0; k < 2 * TONES; ++k) {
        StepRecord r = k < TONES ? step(k, 1, 2) : step(k - TONES, 2, 1);
        d = rproc_sr_consume_step(flow, &r);
    }
    printf("spectral distance %.4f m\n", d);
    /* The estimate must come within 0.3 m of the 5 m path. */
    check(fabs(d - DISTANCE_M) < 0.3, "spectral: the distance of the path");
}

static void temporal_diversity(void) {
    TemporalDiversityRangingFlow* flow = rproc_tdr_create(STEP_HZ, 0.0f, 1);
    ByteBuffer halves[2];
    float d = 0.0f;
    int k, h;
    rproc_tdr_reset(flow);
    /* Each direction as a one-way result envelope, then both given back. */
    for (h = 0; h < 2; ++h) {
        halves[h].data = NULL;
        halves[h].length = 0;
        halves[h].capacity = 0;
        for (k = 0; k < TONES; ++k) {
            StepRecord r = h == 0 ? step(k, 1, 2) : step(k, 2, 1);
            /* Each step asks for a one-way result buffer; only the last step of a direction should
               return a non-empty one. */
            ByteBuffer b = rproc_tdr_consume_step_output(flow, &r, TdrOneWayRangingResult, false);
            if (k == TONES - 1)
                halves[h] = b;
            else
                check(b.data == NULL && b.length == 0 && b.capacity == 0,
                      "tdr: empty buffer before the final step");
        }
        check(halves[h].length > 0, "tdr: one-way result envelope");
    }
    check(is_quiet_nan(rproc_tdr_consume_transceiver_result(flow, halves[0])), "tdr: first half gives NaN");
    /* Handing back the second direction's buffer completes the pair and yields the distance. */
    d = rproc_tdr_consume_transceiver_result(flow, halves[1]);
    printf("temporal-diversity distance from envelopes %.4f m\n", d);
    check(fabs(d - DISTANCE_M) < 0.3, "tdr: the distance of the path from envelopes");

    /* The same flow then ranges directly from steps of both directions. */
    for (k = 0; k < 2 * TONES; ++k) {
        StepRecord r = k < TONES ? step(k, 1, 2) : step(k - TONES, 2, 1);
        d = rproc_tdr_consume_step(flow, &r);
    }
    printf("temporal-diversity distance %.4f m\n", d);
    check(fabs(d - DISTANCE_M) < 0.3, "tdr: the distance of the path");
}

int main(void) {
    make_samples();
    byte_vector();
    spectral();
    temporal_diversity();
    /* Any failed check makes the process exit with 1. */
    if (failures != 0)
        return 1;
    puts("rproc C test passed");
    return 0;
}

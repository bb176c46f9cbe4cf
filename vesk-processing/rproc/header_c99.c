/* The interface header as a C99 compiler sees it, with its record layout
 * checked once more on the C side. */
#include <stddef.h>

#include "vesk/rproc.h"

#define RPROC_C_CHECK(name, cond) typedef char rproc_check_##name[(cond) ? 1 : -1]

RPROC_C_CHECK(step_record_size, sizeof(StepRecord) == 96);
RPROC_C_CHECK(step_record_tone_samples, offsetof(StepRecord, tone_samples) == 64);
RPROC_C_CHECK(step_record_time_b, offsetof(StepRecord, time_b_ps) == 88);
RPROC_C_CHECK(byte_buffer_size, sizeof(ByteBuffer) == 24);
RPROC_C_CHECK(byte_slice_size, sizeof(ByteSlice) == 16);
RPROC_C_CHECK(select_size, sizeof(SrSelect) == 4 && sizeof(TdrSelect) == 4);

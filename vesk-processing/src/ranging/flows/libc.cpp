// The parts of the C interface that need no flow: the record and buffer
// types, and the test function for buffers.

#include "ranging/flows/libc.hpp"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "ranging/picoseconds.hpp"
#include "vesk/rproc.h"

// The C layout of the record is part of the interface.
static_assert(sizeof(StepRecord) == 96);
// Each offset is pinned, so any change to the field order or sizes breaks the build instead of
// shifting what C callers write.
static_assert(alignof(StepRecord) == 8);
static_assert(offsetof(StepRecord, mode) == 0);
static_assert(offsetof(StepRecord, step_position) == 4);
static_assert(offsetof(StepRecord, measurement_id) == 8);
static_assert(offsetof(StepRecord, timestamp_ps) == 16);
static_assert(offsetof(StepRecord, transceiver0_id) == 24);
static_assert(offsetof(StepRecord, transceiver0_antenna_id) == 32);
static_assert(offsetof(StepRecord, frequency_a) == 36);
static_assert(offsetof(StepRecord, transceiver1_id) == 40);
static_assert(offsetof(StepRecord, transceiver1_antenna_id) == 48);
static_assert(offsetof(StepRecord, tone_frequency) == 52);
static_assert(offsetof(StepRecord, tone_index) == 56);
static_assert(offsetof(StepRecord, tone_samples) == 64);
static_assert(offsetof(StepRecord, tone_sample_count) == 72);
static_assert(offsetof(StepRecord, time_a_ps) == 80);
static_assert(offsetof(StepRecord, time_b_ps) == 88);

// The buffer is pointer, length and capacity, and the slice is pointer and length, each eight
// bytes apart.
static_assert(sizeof(ByteBuffer) == 24);
static_assert(offsetof(ByteBuffer, data) == 0);
static_assert(offsetof(ByteBuffer, length) == 8);
static_assert(offsetof(ByteBuffer, capacity) == 16);
static_assert(sizeof(ByteSlice) == 16);
static_assert(offsetof(ByteSlice, data) == 0);
static_assert(offsetof(ByteSlice, length) == 8);

static_assert(sizeof(SrSelect) == 4 && sizeof(TdrSelect) == 4);
static_assert(sizeof(bool) == 1);

namespace vesk::libc {

Checked<Step> step_from_record(const StepRecord& record) {
    // A record holds at most one sample, read from tone_samples as a real and imaginary float
    // pair; with a count of 0, the step keeps its default sample.
    if (record.tone_sample_count > 1)
        return refuse(std::string_view{});
    Step step;
    step.timestamp = detail::picoseconds_to_seconds(record.timestamp_ps);
    step.meta.transceivers[0].id = record.transceiver0_id;
    step.meta.transceivers[0].antenna.id = record.transceiver0_antenna_id;
    step.meta.transceivers[1].id = record.transceiver1_id;
    step.meta.transceivers[1].antenna.id = record.transceiver1_antenna_id;
    step.meta.measurement_id = record.measurement_id;
    step.mode = record.mode;
    step.step_position = record.step_position;
    step.tone_index = record.tone_index;
    if (record.tone_sample_count == 1)
        step.sample = Complex{record.tone_samples[0], record.tone_samples[1]};
    step.frequency_a = record.frequency_a;
    step.tone_frequency = record.tone_frequency;
    step.time_a = detail::picoseconds_to_seconds(record.time_a_ps);
    step.time_b = detail::picoseconds_to_seconds(record.time_b_ps);
    return step;
}

ByteBuffer to_byte_buffer(std::span<const std::uint8_t> bytes) {
    // No block is allocated for no bytes or after a failed allocation; otherwise length and
    // capacity both equal the copied size.
    if (bytes.empty())
        return empty_byte_buffer();
    auto* block = static_cast<std::uint8_t*>(std::malloc(bytes.size()));
    if (block == nullptr)
        return empty_byte_buffer();
    std::memcpy(block, bytes.data(), bytes.size());
    return ByteBuffer{block, bytes.size(), bytes.size()};
}

void release_owned_block(ByteBuffer buffer) {
    // A zero capacity means no block was allocated, as for the no_bytes buffer, so nothing is
    // freed.
    if (buffer.capacity != 0)
        std::free(buffer.data);
}

CallerMessage::CallerMessage(const std::uint8_t* data, std::size_t length)
    : bytes_(data == nullptr ? std::span<const std::uint8_t>{} : std::span(data, length)) {}

Checked<EnvelopeMember> CallerMessage::member() {
    // The root is read with storage_; a failure at either step is returned as a refusal carrying
    // its error.
    auto root = read_envelope_root(bytes_.bytes(), storage_);
    if (!root)
        return refuse(root.error());
    auto which = envelope_which(*root);
    if (!which)
        return refuse(which.error());
    return *which;
}

}  // namespace vesk::libc

namespace {

// Stands behind the buffer of no bytes: not null, owned by nobody.
std::uint8_t no_bytes;

}  // namespace

extern "C" {

ByteBuffer rproc_test_byte_vector(uint64_t n) {
    // Zero bytes give a non-null pointer to no_bytes with zero capacity, which both release
    // functions leave alone.
    if (n == 0)
        return ByteBuffer{&no_bytes, 0, 0};
    auto* block = static_cast<std::uint8_t*>(std::malloc(n));
    if (block == nullptr)
        return vesk::libc::empty_byte_buffer();
    // The bytes count up and wrap: n = 300 gives 0 through 255, then 0 through 43.
    for (std::uint64_t k = 0; k < n; ++k)
        block[k] = static_cast<std::uint8_t>(k % 256);
    return ByteBuffer{block, n, n};
}

void rproc_free_byte_buffer(ByteBuffer buffer) {
    // Only a non-null buffer with nonzero length and capacity is freed, so the no_bytes buffer is
    // skipped.
    if (buffer.data != nullptr && buffer.length != 0 && buffer.capacity != 0)
        std::free(buffer.data);
}

}  // extern "C"

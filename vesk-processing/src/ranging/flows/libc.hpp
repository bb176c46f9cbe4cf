#pragma once

// What the C interfaces of the two flows share: the record and buffer
// conversions, reading the caller's messages, the raw-tone-list loop and the
// once-only flow instances. Not part of the installed interface.

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>

#include "vesk/envelope/reader.hpp"
#include "vesk/error.hpp"
#include "vesk/ranging/types/step.hpp"
#include "vesk/rproc.h"

namespace vesk::libc {

// The answer of the distance functions when nothing came out: the quiet NaN
// with exactly these bits (a NaN computed at run time may carry the sign).
inline float no_distance() {
    return std::bit_cast<float>(std::uint32_t{0x7FC00000u});
}

// Why a call broke the contract through its data. The C functions answer it
// like a flow error; the reason stays inside the library.
struct Refusal {
    std::string_view message;        // "Input is not ...", or empty
    std::optional<VeskError> error;  // the reading or conversion error, if any

    friend bool operator==(const Refusal&, const Refusal&) = default;
};

template <class T>
using Checked = std::expected<T, Refusal>;

// Why an entry point has no output to answer with: the flow's own error
// (NoOutput included), or the refusal of an input the flow never saw.
using Failure = std::variant<VeskError, Refusal>;

template <class T>
using Answer = std::expected<T, Failure>;

// A flow's result as an answer.
template <class T>
Answer<T> answer(Result<T>&& result) {
    if (!result)
        return std::unexpected(std::move(result.error()));
    return std::move(*result);
}

inline std::unexpected<Refusal> refuse(std::string_view message) {
    return std::unexpected(Refusal{message, std::nullopt});
}
inline std::unexpected<Refusal> refuse(VeskError error) {
    return std::unexpected(Refusal{{}, std::move(error)});
}

// A record carries one sample at most: a larger tone_sample_count is refused.
Checked<Step> step_from_record(const StepRecord& record);

// The caller's bytes as a span; no bytes at all for a null pointer.
inline std::span<const std::uint8_t> caller_bytes(const std::uint8_t* data, std::uint64_t length) {
    if (data == nullptr)
        return {};
    return std::span<const std::uint8_t>(data, static_cast<std::size_t>(length));
}

inline ByteBuffer empty_byte_buffer() {
    return ByteBuffer{nullptr, 0, 0};
}

// A new block from the general-purpose allocator holding `bytes`; the empty
// buffer for no bytes or when the block cannot be had.
ByteBuffer to_byte_buffer(std::span<const std::uint8_t> bytes);

// Frees the block of a buffer that owns one (capacity non-zero).
void release_owned_block(ByteBuffer buffer);

// One message of the caller's bytes, read in place when its first byte lies
// on an 8-byte boundary and from an aligned copy otherwise. Keeps what the
// readers taken from it use; neither copied nor moved.
class CallerMessage {
  public:
    CallerMessage(const std::uint8_t* data, std::size_t length);
    CallerMessage(const CallerMessage&) = delete;
    CallerMessage& operator=(const CallerMessage&) = delete;

    // The root envelope's member, or the refusal of unreadable bytes.
    Checked<EnvelopeMember> member();

  private:
    AlignedBytes bytes_;
    EnvelopeReaderStorage storage_;
};

// The payload of `envelope` when it holds member `number`; `message` refuses
// any other member.
template <class T>
Checked<typename T::Reader> payload_of(const EnvelopeMember& envelope, std::uint16_t number,
                                       std::string_view message) {
    if (envelope.number != number)
        return refuse(message);
    auto payload = payload_as<T>(envelope);
    if (!payload)
        return refuse(payload.error());
    return *payload;
}

inline constexpr std::size_t raw_tone_list_max_distances = 100;

// How a raw tone list ended: the number of distances written, and the
// refusal that stopped it early, if one did.
struct RawToneListOutcome {
    std::size_t written = 0;
    std::optional<Refusal> refusal;
};

// Feeds the RawToneData elements of a member-0 envelope to `consume` in list
// order (a Step in, an optional distance out) and writes every distance, at
// most raw_tone_list_max_distances; a refused element stops the list there.
template <class Consume>
RawToneListOutcome consume_raw_tone_list(const std::uint8_t* data, std::size_t length, float* distances,
                                         Consume&& consume);

// One static flow of the library: initialised once, by the first create,
// and alive until the process ends.
template <class Flow>
class FlowInstance {
  public:
    constexpr FlowInstance() = default;

    // Of concurrent callers only the first initialises, with the flow that
    // `make` returns (which must not throw); the others wait until it is
    // built. Every caller, later ones included, gets the same instance back
    // unchanged.
    template <class Make>
    Flow* create(Make&& make) {
        State seen = State::Empty;
        if (state_.compare_exchange_strong(seen, State::Building, std::memory_order_acquire)) {
            ::new (static_cast<void*>(storage_)) Flow(make());
            state_.store(State::Built, std::memory_order_release);
            state_.notify_all();
        } else {
            while (seen != State::Built) {
                state_.wait(seen, std::memory_order_acquire);
                seen = state_.load(std::memory_order_acquire);
            }
        }
        return std::launder(reinterpret_cast<Flow*>(storage_));
    }

  private:
    enum class State : std::uint8_t { Empty, Building, Built };

    std::atomic<State> state_{State::Empty};
    alignas(Flow) std::byte storage_[sizeof(Flow)]{};
};

// --- implementation of the template above ---

// The refusal texts of a raw tone list.
inline constexpr std::string_view not_a_list = "Input is not a list of envelopes.";
inline constexpr std::string_view not_raw_tone_data = "Input is not RawToneData.";

template <class Consume>
RawToneListOutcome consume_raw_tone_list(const std::uint8_t* data, std::size_t length, float* distances,
                                         Consume&& consume) {
    RawToneListOutcome outcome;
    CallerMessage message(data, length);
    auto root = message.member();
    if (!root) {
        outcome.refusal = root.error();
        return outcome;
    }
    auto list = payload_of<capnp::List<schema::Envelope>>(*root, member::envelope_list, not_a_list);
    if (!list) {
        outcome.refusal = list.error();
        return outcome;
    }
    for (schema::Envelope::Reader element : *list) {
        auto which = envelope_which(element);
        if (!which) {
            outcome.refusal = Refusal{{}, which.error()};
            return outcome;
        }
        auto raw = payload_of<schema::RawToneData>(*which, member::raw_tone_data, not_raw_tone_data);
        if (!raw) {
            outcome.refusal = raw.error();
            return outcome;
        }
        Result<Step> step = step_from_raw_tone_data(*raw);
        if (!step) {
            outcome.refusal = Refusal{{}, step.error()};
            return outcome;
        }
        const std::optional<float> distance = consume(*step);
        if (!distance)
            continue;
        distances[outcome.written] = *distance;
        outcome.written += 1;
        if (outcome.written == raw_tone_list_max_distances)
            return outcome;
    }
    return outcome;
}

}  // namespace vesk::libc

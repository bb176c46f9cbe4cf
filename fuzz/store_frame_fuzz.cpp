// One device frame as received (COBS, delimiter included) through the
// measurement store, and the same bytes taken as an already decoded frame.
// A refused frame leaves the store empty; a recorded one fills every array
// by one entry. The two COBS decoders agree on every frame, each reading and
// writing only buffers of the frame's own length.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "fuzz_support.hpp"
#include "ranging_ui/store/measurement_data.hpp"
#include "transport/device_frame.hpp"
#include "vesk/cobs.hpp"

namespace {

using ranging_ui::store::MeasurementData;
using transport::FrameTimestamp;

void check_consistent(const MeasurementData& store, bool ok) {
    const std::size_t n = store.timestamps().size();
    fuzz_support::check(n <= 1 && (ok || n == 0));
    fuzz_support::check(store.raw_frames().size() == n && store.raw_distances().size() == n &&
                        store.median_distances().size() == n && store.cir_history().size() == n);
    fuzz_support::check((store.sar() != nullptr) == (n != 0));
    if (n == 1) {
        fuzz_support::check(store.cir_history()[0].size() == 1024);
        fuzz_support::check(store.sar()->pixels.size() == store.sar()->height);
    }
}

// The message of the frame, decoded over a copy of exactly its size, so
// that the sanitizer sees any overrun.
std::optional<std::vector<std::uint8_t>> decoded(const std::uint8_t* data, std::size_t size) {
    const auto frame = std::make_unique<std::uint8_t[]>(size);
    std::memcpy(frame.get(), data, size);
    const auto in_place = vesk::cobs_decode_in_place(std::span(frame.get(), size));
    if (!in_place) {
        return std::nullopt;
    }
    fuzz_support::check(*in_place <= size);
    return std::vector<std::uint8_t>(frame.get(), frame.get() + *in_place);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto message = decoded(data, size);
    {
        MeasurementData store(-0.5f, -5.0f);
        const auto result = store.push_raw_frame(
            transport::DeviceFrame{{1, 2}, std::vector<std::uint8_t>(data, data + size)});
        check_consistent(store, result.has_value());
        if (!store.timestamps().empty()) {
            fuzz_support::check(message && std::ranges::equal(store.raw_frames()[0], *message));
        }
    }
    {
        MeasurementData store(-0.5f, 0.0f);
        const auto result =
            store.process_measurement(FrameTimestamp{3, 4}, std::vector<std::uint8_t>(data, data + size));
        check_consistent(store, result.has_value());
        fuzz_support::check(result.has_value() == (store.timestamps().size() == 1));
    }
    return 0;
}

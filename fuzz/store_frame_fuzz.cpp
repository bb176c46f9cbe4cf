// One device frame as received (COBS, delimiter included) through the
// measurement store, and the same bytes taken as an already decoded frame.
// A refused frame leaves the store empty; a recorded one fills every array
// by one entry.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.hpp"
#include "ranging_ui/ui/measurement_data.hpp"
#include "transport/device_frame.hpp"

namespace {

using ranging_ui::ui::MeasurementData;
using transport::FrameTimestamp;

void check_consistent(const MeasurementData& store, bool ok) {
    const std::size_t n = store.timestamps().size();
    fuzz_support::check(n <= 1 && (ok || n == 0));
    fuzz_support::check(store.raw_frames().size() == n && store.raw_distances().size() == n &&
                        store.median_distances().size() == n && store.cir_history().size() == n);
    fuzz_support::check(store.sar().has_value() == (n != 0));
    if (n == 1) {
        fuzz_support::check(store.cir_history()[0].size() == 1024);
        fuzz_support::check(store.sar()->pixels.size() == store.sar()->height);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        MeasurementData store(-0.5f, -5.0f);
        const auto result = store.push_raw_frame(
            transport::DeviceFrame{{1, 2}, std::vector<std::uint8_t>(data, data + size)});
        check_consistent(store, result.has_value());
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

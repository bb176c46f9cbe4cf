// "Store CSV", "Store binary" and "Load binary".
#include "ranging_ui/ui/store_file_actions.hpp"

#include <algorithm>
#include <utility>

namespace ranging_ui::ui {

namespace {

FileActionResult failed(FileActionError error) {
    return std::unexpected(std::move(error));
}

// Every frame through the store's own path, in file order.
void replay(MeasurementData& data, MeasurementFile& file) {
    const std::size_t count = std::min(file.timestamps.size(), file.frames.size());
    const std::span frames = std::span(file.frames).first(count);
    // Reserved for exactly what will be recorded, so that the large arrays
    // are never copied while they grow, whatever the file's frames claim.
    data.reserve(static_cast<std::size_t>(
        std::count_if(frames.begin(), frames.end(), [](const auto& f) { return holds_spectrum(f); })));
    for (std::size_t k = 0; k < count; ++k) {
        // Refused frames are skipped silently.
        (void)data.process_measurement(file.timestamps[k], std::move(frames[k]));
    }
}

}  // namespace

FileActionResult store_csv(const MeasurementData& data, const std::filesystem::path& chosen) {
    auto name = stored_file_name(chosen, data.start_time());
    if (auto written = write_csv_file(name, data.timestamps(), data.raw_distances()); !written) {
        return failed({written.error(), std::move(name)});
    }
    return {};
}

FileActionResult store_binary(const MeasurementData& data, const std::filesystem::path& chosen) {
    auto name = stored_file_name(chosen, data.start_time());
    const auto bytes = encode_measurement_file(data.timestamps(), data.raw_frames());
    if (auto written = write_whole_file(name, bytes); !written) {
        return failed({written.error(), std::move(name)});
    }
    return {};
}

FileActionResult load_binary(MeasurementData& data, const std::filesystem::path& chosen,
                             float distance_offset_m, float lower_boundary_m) {
    auto bytes = read_whole_file(chosen);
    if (!bytes) {
        return failed({bytes.error(), chosen});
    }
    data = MeasurementData(distance_offset_m, lower_boundary_m);
    auto file = decode_measurement_file(*bytes);
    *bytes = std::vector<std::uint8_t>();  // freed: only the decoded frames are kept
    if (!file) {
        return failed({file.error(), chosen});
    }
    replay(data, *file);
    return {};
}

}  // namespace ranging_ui::ui

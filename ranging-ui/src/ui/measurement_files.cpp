// "Store CSV", "Store binary" and "Load binary".
#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <utility>

#include "ranging_ui/ui/file_io.hpp"
#include "ranging_ui/ui/measurement_data.hpp"
#include "ranging_ui/ui/measurement_file.hpp"
#include "ranging_ui/ui/ui_log.hpp"

namespace ranging_ui::ui {

namespace {

// UTF-8 on every system, so no conversion of the name can fail.
std::string displayed(const std::filesystem::path& p) {
    // The UTF-8 code units are reused as char bytes for fmt and the logger, without any
    // transcoding.
    const std::u8string utf8 = p.u8string();
    return std::string(reinterpret_cast<const char*>(utf8.data()), utf8.size());
}

void report_open_failure(const std::filesystem::path& name) {
    // Open failures are written straight to stderr, not through the UI logger.
    std::fputs(fmt::format("Error while opening file at '{}'\n", displayed(name)).c_str(), stderr);
}

void report(const std::filesystem::path& name, FileError error) {
    // A FileError value outside these three cases prints nothing.
    switch (error) {
        case FileError::Open:
            report_open_failure(name);
            break;
        case FileError::Write:
            ui_logger()->error("Error while writing file at '{}'", displayed(name));
            break;
        case FileError::Read:
            ui_logger()->error("Error while reading file at '{}'", displayed(name));
            break;
    }
}

}  // namespace

void MeasurementData::store_csv(const std::filesystem::path& chosen) const {
    // The file is written under the name stamped with the start time, and any error is reported
    // with that name, not the chosen one.
    const auto name = stored_file_name(chosen, start_time);
    if (auto written = write_csv_file(name, timestamps, raw_distances); !written) {
        report(name, written.error());
    }
}

void MeasurementData::store_binary(const std::filesystem::path& chosen) const {
    const auto name = stored_file_name(chosen, start_time);
    // The whole file is encoded in memory before any byte is written.
    const auto bytes = encode_measurement_file(timestamps, raw_frames);
    if (auto written = write_whole_file(name, bytes); !written) {
        report(name, written.error());
    }
}

void MeasurementData::load_binary(const std::filesystem::path& chosen, float distance_offset_m,
                                  float lower_boundary_m) {
    // A file that cannot be read leaves the recording as it was.
    auto bytes = read_whole_file(chosen);
    if (!bytes) {
        report(chosen, bytes.error());
        return;
    }
    *this = MeasurementData(distance_offset_m, lower_boundary_m);
    auto file = decode_measurement_file(*bytes);
    // The file's bytes are given back once they are decoded; clear alone would keep their
    // capacity.
    bytes->clear();
    bytes->shrink_to_fit();
    if (!file) {
        ui_logger()->error("Invalid binary file.");
        return;
    }
    // When there are more timestamps than frames, or more frames than timestamps, the surplus of
    // the longer list is ignored.
    const std::size_t count = std::min(file->timestamps.size(), file->frames.size());
    reserve_for_replay(std::span(file->frames).first(count));
    for (std::size_t k = 0; k < count; ++k) {
        // Refused frames are skipped silently.
        (void)process_owned(file->timestamps[k], std::move(file->frames[k]));
    }
    // When no frame was accepted, the image state is dropped, so an empty recording holds no
    // image.
    if (timestamps.empty()) {
        sar.reset();
    }
}

}  // namespace ranging_ui::ui

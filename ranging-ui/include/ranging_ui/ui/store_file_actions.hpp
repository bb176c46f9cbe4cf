#pragma once

#include <expected>
#include <filesystem>
#include <variant>

#include "ranging_ui/ui/file_io.hpp"
#include "ranging_ui/ui/measurement_data.hpp"
#include "ranging_ui/ui/measurement_file_codec.hpp"

namespace ranging_ui::ui {

// Why a file action failed, and the file concerned: the stored name for
// "Store CSV" and "Store binary", the chosen path for "Load binary".
struct FileActionError {
    std::variant<FileError, MeasurementFileError> cause;
    std::filesystem::path name;
};

using FileActionResult = std::expected<void, FileActionError>;

// "Store CSV" and "Store binary": under stored_file_name(chosen, start time).
FileActionResult store_csv(const MeasurementData& data, const std::filesystem::path& chosen);
FileActionResult store_binary(const MeasurementData& data, const std::filesystem::path& chosen);

// "Load binary": a file that cannot be read leaves `data` as it was;
// otherwise `data` becomes a new store with these settings, and the file's
// frames are replayed into it when the file decodes. Frames the store
// refuses are skipped.
FileActionResult load_binary(MeasurementData& data, const std::filesystem::path& chosen,
                             float distance_offset_m, float lower_boundary_m);

}  // namespace ranging_ui::ui

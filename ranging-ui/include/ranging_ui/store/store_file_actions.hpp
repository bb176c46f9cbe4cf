#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <variant>

#include "ranging_ui/store/file_io.hpp"
#include "ranging_ui/store/measurement_data.hpp"
#include "ranging_ui/store/measurement_file_codec.hpp"

namespace ranging_ui::store {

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

// One per logical processor.
std::size_t default_replay_workers();

// "Load binary": a file that cannot be read leaves `data` as it was;
// otherwise `data` becomes a new store with these settings, and the file's
// frames are replayed into it when the file decodes. The frames are analysed
// on up to `workers` threads and recorded in file order, with the same
// results for any number of workers; frames the store refuses are skipped.
// Returns once the whole file is recorded.
FileActionResult load_binary(MeasurementData& data, const std::filesystem::path& chosen,
                             float distance_offset_m, float lower_boundary_m,
                             std::size_t workers = default_replay_workers());

}  // namespace ranging_ui::store

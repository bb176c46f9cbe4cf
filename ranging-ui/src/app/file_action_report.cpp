/*
 * Turns a failed store or load result into a message, and does nothing for a successful one. A
 * measurement-file error gets one generic line in the UI log; each FileError case shown names the
 * file, with the path turned into UTF-8 text.
 */
#include "ranging_ui/app/file_action_report.hpp"

#include <fmt/format.h>

#include <cstdio>

#include "ranging_ui/app/ui_log.hpp"
#include "ranging_ui/widgets/utf8_path.hpp"

namespace ranging_ui::app {

using widgets::to_utf8;

void report_failure(const store::FileActionResult& result) {
    if (result) {
        return;
    }
    const store::FileActionError& error = result.error();
    if (std::holds_alternative<store::MeasurementFileError>(error.cause)) {
        ui_logger()->error("Invalid binary file.");
        return;
    }
    // A cause that is not a MeasurementFileError is read as a FileError here. An open failure is
    // printed to standard error, while the other cases go to the UI log.
    switch (std::get<store::FileError>(error.cause)) {
        case store::FileError::Open:
            std::fputs(fmt::format("Error while opening file at '{}'\n", to_utf8(error.name)).c_str(),
                       stderr);
            break;
        case store::FileError::Write:
            ui_logger()->error("Error while writing file at '{}'", to_utf8(error.name));
            break;
        case store::FileError::Read:
            ui_logger()->error("Error while reading file at '{}'", to_utf8(error.name));
            break;
        case store::FileError::Memory:
            ui_logger()->error("Not enough memory for the file at '{}'", to_utf8(error.name));
            break;
    }
}

}  // namespace ranging_ui::app

#include "ranging_ui/ui/file_action_report.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <string>

#include "ranging_ui/ui/ui_log.hpp"

namespace ranging_ui::ui {

namespace {

// UTF-8 on every system, so no conversion of the name can fail.
std::string displayed(const std::filesystem::path& p) {
    const std::u8string utf8 = p.u8string();
    return std::string(reinterpret_cast<const char*>(utf8.data()), utf8.size());
}

}  // namespace

void report_failure(const FileActionResult& result) {
    if (result) {
        return;
    }
    const FileActionError& error = result.error();
    if (std::holds_alternative<MeasurementFileError>(error.cause)) {
        ui_logger()->error("Invalid binary file.");
        return;
    }
    switch (std::get<FileError>(error.cause)) {
        case FileError::Open:
            std::fputs(fmt::format("Error while opening file at '{}'\n", displayed(error.name)).c_str(), stderr);
            break;
        case FileError::Write:
            ui_logger()->error("Error while writing file at '{}'", displayed(error.name));
            break;
        case FileError::Read:
            ui_logger()->error("Error while reading file at '{}'", displayed(error.name));
            break;
    }
}

}  // namespace ranging_ui::ui

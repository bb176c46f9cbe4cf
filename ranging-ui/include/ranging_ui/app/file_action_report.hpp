#pragma once

#include "ranging_ui/store/store_file_actions.hpp"

namespace ranging_ui::app {

// Tells the user of a failed file action: a file that cannot be opened on
// standard error, anything else in the log. Success says nothing.
void report_failure(const store::FileActionResult& result);

}  // namespace ranging_ui::app

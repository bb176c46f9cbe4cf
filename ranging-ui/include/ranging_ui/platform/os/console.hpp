#pragma once

#include <string_view>

// The few console facilities the logger needs; one source file per operating
// system implements them.
namespace ranging_ui::os {

bool stdout_is_terminal();
bool stderr_is_terminal();

// Writes the whole text to standard error unbuffered, in one write call
// unless the system accepts only part of it, so that records written by
// different threads do not interleave.
void write_stderr(std::string_view text);

}  // namespace ranging_ui::os

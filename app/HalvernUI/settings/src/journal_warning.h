// Warnings of the settings to the systemd journal.
#pragma once

#include <string>

namespace halvern_ui {

// Sends message at warning priority; without a journal (a container) it is lost quietly.
void journalWarning(const std::string& message);

}  // namespace halvern_ui

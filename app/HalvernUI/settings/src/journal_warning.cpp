#include "journal_warning.h"

#include <systemd/sd-journal.h>

namespace halvern_ui {

void journalWarning(const std::string& message) {
  sd_journal_send("MESSAGE=%s", message.c_str(), "PRIORITY=4", "SYSLOG_IDENTIFIER=halvern",
                  nullptr);
}

}  // namespace halvern_ui

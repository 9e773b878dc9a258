// The one way an interface failure ends the program: the message to standard error and
// to the journal, then abort, so a core dump or a crash reporter sees the stop.
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "halvern/bindings/engine_interface_error.h"

namespace halvern_bindings {

namespace {

void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written <= 0) return;  // nothing more can be told
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

void stopOnInterfaceFailure(std::string_view failureCase, std::string_view text) {
  std::string message = "Halvern: engine interface failure: ";
  message.append(failureCase).append(": ").append(text);
  writeAll(STDERR_FILENO, message + "\n");
  // Without a journal (a container, a test machine) the send fails quietly.
  const std::string caseField(failureCase);
  sd_journal_send("MESSAGE=%s", message.c_str(), "PRIORITY=2", "HALVERN_INTERFACE_FAILURE=%s",
                  caseField.c_str(), nullptr);
  std::abort();
}

void stopOnInterfaceFailure(const EngineInterfaceError& error) {
  stopOnInterfaceFailure(error.caseName(), error.text());
}

}  // namespace halvern_bindings

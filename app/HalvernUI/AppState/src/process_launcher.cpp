/*
 * Starts a program detached from this process through QProcess, after converting its path and
 * arguments from UTF-8, and hands back QProcess's error text when the start fails.
 */
#include "halvern/ui/appstate/process_launcher.h"

#include <QProcess>
#include <QStringList>

namespace halvern_ui {

std::expected<void, std::string> QtProcessLauncher::startDetached(
    const std::string& program, const std::vector<std::string>& arguments) {
  QProcess process;
  process.setProgram(QString::fromStdString(program));
  QStringList list;
  for (const auto& argument : arguments) list << QString::fromStdString(argument);
  process.setArguments(list);
  if (!process.startDetached()) return std::unexpected(process.errorString().toStdString());
  return {};
}

}  // namespace halvern_ui

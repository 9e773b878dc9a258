// halvern/ui/settings/user_defaults.h
//
// The application's defaults domain: typed values by key, kept in memory and written to
// "$XDG_CONFIG_HOME/Halvern/defaults.json" (folder 0700, file 0600) on synchronize().
// The file is a JSON object whose values are booleans, numbers (doubles), strings and
// data ({"$data": "<base64>"}).
//
//   UserDefaults& defaults = UserDefaults::standard();
//   defaults.setDouble(u"settings.refreshIntervalSeconds", 2);
//   defaults.setData(u"halvern.automationRules", QJsonDocument(rules).toJson());
//   if (!defaults.synchronize()) ...          // the old file stays as it was
//   std::optional<bool> on = defaults.boolValue(u"settings.notifyThermal");
//
// Each typed reader gives nothing for a value of another type: the text "true" is no
// flag, the number 1 is no flag, a flag is no number. Values of kinds this store does not
// write (null, arrays, other objects) stay in the file untouched and read as nothing.
// JSON has no NaN or infinity: such a number is written as null.
//
// A file that cannot be read or parsed is moved aside, to
// "defaults.json.unreadable-<milliseconds since the epoch>", with a warning to the journal,
// and the domain starts empty; if it cannot be moved, nothing is written over it.
//
// One object per file and process, used from the main thread only.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "halvern/platform/environment.h"

namespace halvern_ui {

class UserDefaults {
 public:
  // Receives each warning's text; the journal when none is given.
  using WarningSink = std::function<void(const std::string& message)>;

  // The domain kept in folder/defaults.json, read at once. Nothing is created until the
  // first synchronize().
  explicit UserDefaults(std::filesystem::path folder, WarningSink warn = {});
  ~UserDefaults();
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  // The process's domain, in standardFolder() of the process environment as it is at
  // the first call.
  [[nodiscard]] static UserDefaults& standard();
  // "$XDG_CONFIG_HOME/Halvern" (an absolute value only), else "<home>/.config/Halvern"
  // (home: $HOME, else the password database), else "./Halvern".
  [[nodiscard]] static std::filesystem::path standardFolder(
      const halvern_platform::EnvironmentLookup& environment);

  [[nodiscard]] const std::filesystem::path& folder() const;
  [[nodiscard]] std::filesystem::path filePath() const;

  [[nodiscard]] bool contains(QStringView key) const;
  [[nodiscard]] std::optional<bool> boolValue(QStringView key) const;
  [[nodiscard]] std::optional<double> doubleValue(QStringView key) const;
  [[nodiscard]] std::optional<QString> stringValue(QStringView key) const;
  [[nodiscard]] std::optional<QByteArray> dataValue(QStringView key) const;

  // Distinct names, so a text literal can never pick the flag writer.
  void setBool(QStringView key, bool value);
  void setDouble(QStringView key, double value);
  void setString(QStringView key, const QString& value);
  void setData(QStringView key, const QByteArray& value);
  void remove(QStringView key);

  // Replaces the file with every value: written to a temporary file beside it, flushed to
  // disk and renamed over it. On failure the file keeps what it held, a warning goes out
  // and the values stay in memory for the next call.
  [[nodiscard]] bool synchronize();
  // The rewrites that succeeded so far.
  [[nodiscard]] std::uint64_t synchronizations() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace halvern_ui

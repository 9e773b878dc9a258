// The rules every text a person or an AI client reads must keep, on any machine: no two
// texts of one view that contradict each other, and no word of the Mac where the machine
// is Linux. Each rule's breach is a line naming the view and the texts.
//
//   std::vector<std::string> faults;
//   checkPairs("Agents tab", texts, faults);
//   checkVocabulary("Agents tab", texts, faults);
#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <string>
#include <vector>

namespace halvern_app::testing {

// A text that matches: from its start, anywhere in it, or whole.
struct TextMatch {
  enum class How { starts, contains, whole } how;
  const char* text;

  [[nodiscard]] bool matches(const QString& candidate) const {
    const QString wanted = QString::fromUtf8(text);
    switch (how) {
      case How::starts: return candidate.startsWith(wanted);
      case How::contains: return candidate.contains(wanted);
      case How::whole: return candidate == wanted;
    }
    return false;
  }
  [[nodiscard]] std::string describe() const {
    switch (how) {
      case How::starts: return std::string("\"") + text + "…\"";
      case How::contains: return std::string("\"…") + text + "…\"";
      case How::whole: return std::string("\"") + text + "\"";
    }
    return text;
  }
};

inline TextMatch starts(const char* text) { return {TextMatch::How::starts, text}; }
inline TextMatch contains(const char* text) { return {TextMatch::How::contains, text}; }
inline TextMatch whole(const char* text) { return {TextMatch::How::whole, text}; }

// Two texts that never stand in one view: the first says a thing is so, the second that
// it is not.
struct ContradictingPair {
  TextMatch says;
  TextMatch denies;
  const char* why;
};

inline const std::vector<ContradictingPair>& contradictingPairs() {
  static const std::vector<ContradictingPair> pairs = {
      // The Agents tab's banner and its body read one status of Tarnel.
      {starts("Tarnel integration is configured"), starts("Tarnel isn't running"), "banner and body of Tarnel"},
      {starts("Tarnel integration is configured"), contains("No Tarnel socket configured"), "banner and body of Tarnel"},
      {starts("Tarnel integration is configured"), contains("Tarnel socket not found"), "banner and body of Tarnel"},
      {starts("Tarnel is running; waiting for session context"), starts("Tarnel isn't running"),
       "banner and body of Tarnel"},
      {starts("Tarnel enrichment is active"), starts("Tarnel isn't running"), "banner and body of Tarnel"},
      // One reading of the active window gives both facts.
      {whole("Frontmost: Yes"), whole("Active window: None detected"), "frontmost without its window"},
      // Switched on is not enabled until the desktop said so.
      {whole("Enabled"), starts("Authorization: error"), "notifications"},
      {whole("Enabled"), starts("Not authorized"), "notifications"},
      // A freshness beside the refusal of the same reading.
      {starts("Journal analyzed"), contains("permission denied"), "the journal"},
      // With no thermal zone, hwmon sensor or throttle counter nothing read a thermal state:
      // "Nominal" is the record's default, not a reading.
      {whole("THERMAL: Nominal"), whole("TEMPERATURE: No sensor"), "a thermal state no sensor gave"},
  };
  return pairs;
}

// Pairs whose texts stand in different views of one window at one time: the views show
// one value, so they say the same of it.
inline const std::vector<ContradictingPair>& crossViewPairs() {
  static const std::vector<ContradictingPair> pairs = {
      {starts("Tarnel integration is configured"), whole("Tarnel: Not configured"), "Agents banner and Settings"},
      {starts("Tarnel integration is configured"), contains("Tarnel: Unavailable"), "Agents banner and session health"},
      // The capability's name promises the journal; the diagnostics say it is not readable.
      {whole("File and journal access: Granted"), whole("Journal: Unavailable"), "Settings and Diagnostics"},
  };
  return pairs;
}

inline void checkPairs(const std::vector<ContradictingPair>& pairs, const QString& view, const QStringList& texts,
                       std::vector<std::string>& faults) {
  for (const auto& pair : pairs) {
    const auto says = std::find_if(texts.begin(), texts.end(), [&](const QString& t) { return pair.says.matches(t); });
    if (says == texts.end()) continue;
    for (const QString& text : texts) {
      if (!pair.denies.matches(text)) continue;
      faults.push_back(view.toStdString() + " (" + pair.why + "): \"" + says->toStdString() + "\" beside \"" +
                       text.toStdString() + "\"");
      break;
    }
  }
}

// The words of the vocabulary table that name the Mac, as whole words: each with the
// texts it may stand in and why.
struct MacWord {
  QRegularExpression pattern;
  const char* word;
};

inline const std::vector<MacWord>& macWords() {
  static const std::vector<MacWord> words = [] {
    std::vector<MacWord> out;
    const auto word = [&](const char* text, bool anyCase) {
      QString pattern = QStringLiteral("(?<![\\w_-])") + QRegularExpression::escape(QString::fromUtf8(text)) +
                        QStringLiteral("(?![\\w_-])");
      out.push_back({QRegularExpression(pattern, anyCase ? QRegularExpression::CaseInsensitiveOption
                                                         : QRegularExpression::NoPatternOption),
                     text});
    };
    for (const char* text : {"Full Disk Access", "Endpoint Security", "code signing", "code-signing", "signature",
                             "signed", "unsigned", "notarized", "Apple Neural Engine", "neural engine",
                             "app bundle", "application bundle", "Energy Impact", "Login Items", "Login Item",
                             "launch agent", "launch agents", "launch daemon", "launch daemons", "Activity Monitor",
                             "macOS", "unified memory", "Developer ID", "Team ID", "Mac App Store", "launchd"}) {
      word(text, true);
    }
    // Case matters: "Accessibility" the permission, "ANE", "SoC", "Mac" the machine.
    for (const char* text : {"Accessibility", "ANE", "SoC", "Mac", "the Mac"}) word(text, false);
    return out;
  }();
  return words;
}

// Parts of texts that hold a word of the table on purpose, each with why: taken out of a
// text before its words are looked at.
struct AllowedSpan {
  QRegularExpression pattern;
  const char* why;
};

inline const std::vector<AllowedSpan>& allowedMacSpans() {
  static const std::vector<AllowedSpan> allowed = {
      // halvern_session_health prints the capability case names as the engine keys them
      // ("FullDiskAccess: Granted").
      {QRegularExpression(QStringLiteral("(?<![\\w-])(Accessibility|FullDiskAccess|EndpointSecurity|AppleAutomation|"
                                         "ChromiumDebug|DockerSocket|PrivilegedHelper|Tarnel): ")),
       "a capability's case name, printed as it is keyed"},
      // The updater's check of a release's signature: a cryptographic check of a download,
      // not the Mac's code signing.
      {QRegularExpression(QStringLiteral("^Signed release checks")), "a release file's signature"},
  };
  return allowed;
}

inline void checkVocabulary(const QString& view, const QStringList& texts, std::vector<std::string>& faults) {
  for (const QString& text : texts) {
    QString read = text;
    for (const auto& allowed : allowedMacSpans()) read.replace(allowed.pattern, QStringLiteral("\u00b7 "));
    for (const auto& word : macWords()) {
      if (!word.pattern.match(read).hasMatch()) continue;
      faults.push_back(view.toStdString() + ": the Mac's word \"" + word.word + "\" in \"" + text.toStdString() + "\"");
    }
  }
}

// Whether a text says a reading is good: the words a status badge uses for it.
inline bool saysGood(const QString& text) {
  static const QStringList good = {"Granted", "Live", "Ready", "Healthy", "Enabled", "Connected",
                                   "Available", "Active", "OK", "Verified", "Running", "Nominal"};
  return good.contains(text);
}

// Whether a text is one of the labels the views give a status (capability states and
// health, readings): where a green colour says the status is good.
inline bool isStatusLabel(const QString& text) {
  static const QStringList labels = {"Not checked", "Granted", "Denied", "Pending", "Unavailable", "Not configured",
                                     "Missing", "Not available", "Configured", "Live", "Cached", "Degraded",
                                     "Unknown", "Ready", "Healthy", "Enabled", "Connected", "Available", "Nominal"};
  return labels.contains(text) || labels.contains(text.section(QStringLiteral(" \u00b7 "), 0, 0));
}

}  // namespace halvern_app::testing

// Locale-aware texts, graphemes, paths, dates and the small layout rules of the agent views.
#include "halvern/ui/agents/agent_text.h"

#include <QDir>
#include <QLocale>
#include <QTextBoundaryFinder>
#include <QTimeZone>

#include "halvern/ui/common/name_order.h"
#include "halvern/ui/datetexts/icu_date_formats.h"

#include <algorithm>

namespace halvern_ui::agents {

namespace {

std::string utf8(const QString& text) {
  return text.toStdString();
}

}  // namespace

int localeCompareCI(std::string_view left, std::string_view right) { return compareNames(left, right); }

std::string localeLower(std::string_view text) { return localeLower(text, QLocale()); }

std::string localeLower(std::string_view text, const QLocale& locale) {
  // ASCII lower-cases alike in every locale but Turkish and Azeri, where "I" becomes a
  // dotless "ı": the usual text needs no round trip through UTF-16.
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii && locale.language() != QLocale::Turkish && locale.language() != QLocale::Azerbaijani) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  return utf8(locale.toLower(qText(text)));
}

bool localeContainsCI(std::string_view text, std::string_view part) {
  const QLocale locale;
  return locale.toLower(qText(text)).contains(locale.toLower(qText(part)));
}

std::size_t graphemeCount(std::string_view text) {
  // ASCII, the usual path: one character per byte, but CR LF is one.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::size_t count = text.size();
    for (std::size_t at = text.find("\r\n"); at != std::string_view::npos; at = text.find("\r\n", at + 2)) --count;
    return count;
  }
  const QString q = qText(text);
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, q);
  std::size_t count = 0;
  while (finder.toNextBoundary() > 0) ++count;
  return count;
}

std::string graphemePrefix(std::string_view text, std::size_t n) {
  const QString q = qText(text);
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, q);
  qsizetype end = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const qsizetype next = finder.toNextBoundary();
    if (next < 0) break;
    end = next;
  }
  return utf8(q.left(end));
}

std::string shortSessionId(std::string_view id) {
  if (graphemeCount(id) < 11) return std::string(id);
  return graphemePrefix(id, 8);
}

Status statusTone(std::string_view status) {
  const std::string lowered = localeLower(status);
  const auto has = [&](std::string_view word) { return lowered.find(word) != std::string::npos; };
  if (has("approval") || has("error")) return Status::warning;
  if (has("idle") || has("finished") || has("prompt")) return Status::success;
  return Status::ready;
}

std::string shortenPath(std::string_view path) {
  // Linux home paths carry no percent-encoding; homePath() is already clean (no
  // trailing "/"), and "/" when HOME is empty or unset.
  const std::string home = utf8(QDir::homePath());
  if (home.empty() || home == "/" || !path.starts_with(home)) return std::string(path);
  const std::string_view rest = path.substr(home.size());
  if (!rest.empty() && rest.front() != '/') return std::string(path);
  return "~" + std::string(rest);
}

namespace {

// The application's locale and the system zone; an empty zone id stands for ICU's default.
std::string formatApplicationDate(IcuDateForm form, std::uint64_t millis) {
  const QByteArray zone = QTimeZone::systemTimeZoneId();
  const std::string_view zoneId(zone.constData(), static_cast<std::size_t>(zone.size()));
  const IcuDateZone named{IcuDateZone::Rule::named, zoneId};
  return formatIcuDate(form, QLocale().name().toLatin1().toStdString(), named, millis);
}

}  // namespace

std::string DateTexts::shortTime(std::uint64_t millis) {
  return formatApplicationDate(IcuDateForm::shortTime, millis);
}

std::string DateTexts::dateAndShortTime(std::uint64_t millis) {
  return formatApplicationDate(IcuDateForm::mediumDateShortTime, millis);
}

}  // namespace halvern_ui::agents

/*
 * Turns an analysis descriptor into the coloured badges and the detail line of the metadata strip.
 * C++ callers pass typed labels to metadataBadges, while QML passes a map of texts to
 * AnalysisMetadata::badges, which builds its own list because a text may match no label. Both take
 * their colours from the same two tone functions, but the order of the badges and the rule for the
 * trailing text stand in each, so a change to either has to be made twice. The detail line has one
 * path: the QML method converts the date and hands the rest to the free functions.
 */
#include "halvern/ui/analysismetadata/analysis_metadata.h"

#include <QRegularExpression>

#include "halvern/ui/design/halvern_design.h"

namespace halvern_ui {

Tone confidenceTone(AnalysisConfidenceLabel confidence) {
  switch (confidence.value()) {
    case AnalysisConfidenceLabel::measured: return Tone::cpu;
    case AnalysisConfidenceLabel::persisted: return Tone::network;
    case AnalysisConfidenceLabel::inferred: return Tone::energy;
    case AnalysisConfidenceLabel::sampled: return Tone::memory;
    case AnalysisConfidenceLabel::heuristic: return Tone::friction;
  }
  // Reached only by a value outside the cases above, which then looks the same as a measured one.
  // With no default in the switch, compilers can warn when a new label has no case.
  return Tone::cpu;
}

Tone overheadTone(AnalysisOverheadLabel overhead) {
  switch (overhead.value()) {
    case AnalysisOverheadLabel::low: return Tone::cpu;
    case AnalysisOverheadLabel::medium: return Tone::energy;
    case AnalysisOverheadLabel::high: return Tone::friction;
  }
  return Tone::cpu;
}

namespace {

// The length is passed along because a string_view need not end in a null character.
QString text(std::string_view raw) { return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size())); }

}  // namespace

std::vector<MetadataBadge> metadataBadges(const AnalysisDescriptor& descriptor,
                                          const std::optional<QString>& trailing) {
  std::vector<MetadataBadge> badges{
      {QString::fromStdString(descriptor.label), ColourToken::accent},
      {text(descriptor.confidence.rawValue()), toneColour(confidenceTone(descriptor.confidence))},
      {text(descriptor.overhead.rawValue()), toneColour(overheadTone(descriptor.overhead))},
  };
  // An absent and an empty trailing text both leave the list at three badges, so no blank capsule
  // is drawn.
  if (trailing && !trailing->isEmpty()) badges.push_back({*trailing, ColourToken::secondary});
  return badges;
}

QString metadataDetailLine(const QString& detail, const std::optional<QString>& time) {
  // Only an absent time drops the ending; an empty string still counts as a time.
  if (!time) return detail;
  return detail + QStringLiteral(" Updated ") + *time + QLatin1Char('.');
}

QString shortTimeText(const QDateTime& when, const QLocale& locale) {
  // Hours and minutes: some locales' short form (C's among them) carries seconds too.
  QString format = locale.timeFormat(QLocale::ShortFormat);
  // The separator goes together with the seconds, so "HH:mm:ss" becomes "HH:mm" without a colon
  // left at the end. The pattern is static and is built only once.
  static const QRegularExpression seconds(QStringLiteral("[:.]ss?"));
  format.remove(seconds);
  // The time is read in whatever zone the value carries, so a caller that wants local time has to
  // convert first, as detailLine does.
  return locale.toString(when.time(), format);
}

QVariantList AnalysisMetadata::badges(const QVariantMap& descriptor, const QVariant& trailing) const {
  const auto& design = HalvernDesign::shared();
  const QString confidenceText = descriptor.value(QStringLiteral("confidence")).toString();
  const QString overheadText = descriptor.value(QStringLiteral("overhead")).toString();
  const auto confidence = AnalysisConfidenceLabel::fromRawValue(confidenceText.toStdString());
  const auto overhead = AnalysisOverheadLabel::fromRawValue(overheadText.toStdString());
  std::optional<QString> trailingText;
  // An undefined from QML arrives as an invalid variant and a null as a null one, so both are
  // tested before the text is read.
  if (trailing.isValid() && !trailing.isNull()) trailingText = trailing.toString();

  QVariantList out;
  // The colour is looked up when the list is built and stored as a value, so a later change of the
  // design's colours shows only after another call.
  auto add = [&](const QString& badgeText, ColourToken colour) {
    out.append(QVariantMap{{QStringLiteral("text"), badgeText}, {QStringLiteral("color"), design.colour(colour)}});
  };
  add(descriptor.value(QStringLiteral("label")).toString(), ColourToken::accent);
  // The text is added even when it matches no label, or is empty because the key is missing; only
  // its colour falls back. The first three badges are thus always there.
  add(confidenceText, confidence ? toneColour(confidenceTone(*confidence)) : ColourToken::secondary);
  add(overheadText, overhead ? toneColour(overheadTone(*overhead)) : ColourToken::secondary);
  if (trailingText && !trailingText->isEmpty()) add(*trailingText, ColourToken::secondary);
  return out;
}

QString AnalysisMetadata::detailLine(const QString& detail, const QVariant& updatedAt) const {
  if (!updatedAt.isValid() || updatedAt.isNull()) return metadataDetailLine(detail, std::nullopt);
  const QDateTime when = updatedAt.toDateTime();
  // A value that cannot be converted to a date ends up here and gives the detail alone, just as a
  // missing one does.
  if (!when.isValid()) return metadataDetailLine(detail, std::nullopt);
  return metadataDetailLine(detail, shortTimeText(when.toLocalTime()));
}

}  // namespace halvern_ui

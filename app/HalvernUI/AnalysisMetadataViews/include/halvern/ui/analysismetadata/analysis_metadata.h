// halvern/ui/analysismetadata/analysis_metadata.h
//
// What the analysis metadata strip shows: its badges (label, confidence, overhead and an
// optional trailing text, each with its tone) and its detail line with the time of the
// last update. AnalysisMetadata is the strip's QML helper (module
// Halvern.AnalysisMetadataViews).
//
//   AnalysisDescriptor d{"Process tree", AnalysisConfidenceLabel::measured,
//                        AnalysisOverheadLabel::low, "Live parent walk."};
//   metadataBadges(d, std::nullopt);                       // three badges
//   metadataDetailLine(d.detail, u"14:05");                // "Live parent walk. Updated 14:05."
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <string>
#include <vector>

#include "halvern/ui/design/design_tokens.h"
#include "halvern/ui/reports/analysis_labels.h"

namespace halvern_ui {

// Describes an analysis panel; the views that own one make it with fixed texts.
struct AnalysisDescriptor {
  std::string label;
  AnalysisConfidenceLabel confidence;
  AnalysisOverheadLabel overhead;
  std::string detail;
};

[[nodiscard]] Tone confidenceTone(AnalysisConfidenceLabel confidence);
[[nodiscard]] Tone overheadTone(AnalysisOverheadLabel overhead);

struct MetadataBadge {
  QString text;
  ColourToken colour;
  friend bool operator==(const MetadataBadge&, const MetadataBadge&) = default;
};

// The label in the accent colour, confidence and overhead in their tones, then the
// trailing text in the secondary colour when it is present and not empty.
[[nodiscard]] std::vector<MetadataBadge> metadataBadges(const AnalysisDescriptor& descriptor,
                                                        const std::optional<QString>& trailing);

// The detail alone without a time; else detail, " Updated ", the time and ".".
[[nodiscard]] QString metadataDetailLine(const QString& detail, const std::optional<QString>& time);

// The time of day in the locale's short form (hours and minutes).
[[nodiscard]] QString shortTimeText(const QDateTime& when, const QLocale& locale = QLocale());

// The strip's QML helper.
class AnalysisMetadata : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;
  // descriptor: {label, confidence, overhead, detail}, the two labels as their texts
  // ("Measured", "Low overhead"); a text that is no label shows in the secondary colour.
  // Each badge: {text, color}.
  Q_INVOKABLE QVariantList badges(const QVariantMap& descriptor, const QVariant& trailing) const;
  // updatedAt: a date, or undefined/null for none.
  Q_INVOKABLE QString detailLine(const QString& detail, const QVariant& updatedAt) const;
};

}  // namespace halvern_ui

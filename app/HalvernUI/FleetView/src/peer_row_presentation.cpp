/*
 * Turns one peer's figures and a given time into finished texts and colour tokens, so the view has
 * nothing left to work out. Staleness is decided once, by the peer, and then drives the opacity,
 * the help text and the last-seen colour together.
 */
#include "halvern/ui/fleetview/peer_row_presentation.h"

#include "halvern/ui/fleet/fleet_service.h"
#include "halvern/ui/format/fixed_number.h"

namespace halvern_ui {

namespace {

QString fixed0(double value) { return QString::fromStdString(formatFixed(value, 0)); }

QString unsignedHelpText(qint64 count) {
  if (count == 0) return QStringLiteral("No running binaries found outside a verified package");
  return QString::number(count) + QStringLiteral(" running ") +
         (count == 1 ? QStringLiteral("binary is") : QStringLiteral("binaries are")) +
         QStringLiteral(" not from a verified package");
}

}  // namespace

PeerRowPresentation peerRowPresentation(const FleetPeer& peer, std::int64_t nowMillis) {
  PeerRowPresentation row;
  row.isLocal = peer.isLocal;
  row.stale = peer.isStale(nowMillis);
  row.icon = peer.isLocal ? "laptopcomputer" : "desktopcomputer";
  row.iconTone = peer.isLocal ? statusColour(Status::success) : toneColour(Tone::cpu);
  row.opacity = row.stale ? 0.6 : 1.0;
  row.background = peer.isLocal ? SurfaceFill{statusColour(Status::success), 0.04} : surfaceFill(Surface::rowIdle);
  row.cpuText = fixed0(peer.cpuPercent) + QLatin1Char('%');
  row.frictionText = fixed0(peer.friction);
  // The band is chosen from the unrounded value: 74.9 reads "75" but stays orange, as red begins
  // at 75 itself.
  row.frictionTone = frictionBand(peer.friction).colour;
  // QString::number ignores the locale, so no group separators appear.
  row.entitiesText = QString::number(peer.entityCount);
  row.unsignedText = QString::number(peer.unsignedCount);
  row.showsShield = peer.unsignedCount >= 1;
  row.unsignedTone = row.showsShield ? statusColour(Status::warning) : ColourToken::secondary;
  row.unsignedHelp = unsignedHelpText(peer.unsignedCount);
  if (row.stale) row.staleHelp = QStringLiteral("Peer has not responded in over 30 seconds");
  row.lastSeenText = elapsedLabel(nowMillis - peer.lastSeen);
  row.lastSeenTone = row.stale ? statusColour(Status::warning) : ColourToken::secondary;
  return row;
}

QString elapsedLabel(std::int64_t millis) {
  const std::int64_t seconds = millis < 0 ? 0 : millis / 1000;
  if (seconds < 60) return QStringLiteral("%1 sec").arg(seconds);
  // Each division drops its remainder, so nothing rounds up into the next unit: 3'725'000 ms is
  // 3725 s, which reads "1 hr, 2 min" with the last 5 s left out.
  if (seconds < 3600) return QStringLiteral("%1 min, %2 sec").arg(seconds / 60).arg(seconds % 60);
  return QStringLiteral("%1 hr, %2 min").arg(seconds / 3600).arg((seconds % 3600) / 60);
}

}  // namespace halvern_ui

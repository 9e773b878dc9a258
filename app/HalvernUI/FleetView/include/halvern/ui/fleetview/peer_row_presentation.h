// halvern/ui/fleetview/peer_row_presentation.h
//
// How the Fleet screen draws one peer: its texts, colours (as ColourToken values),
// opacity and help texts, evaluated at a given time. Pure.
//
//   PeerRowPresentation row = peerRowPresentation(peer, nowMillis);
//   row.frictionText;   // "75" for 74.6, in orange
//   elapsedLabel(125'000);   // "2 min, 5 sec"
#pragma once

#include <QString>

#include <cstdint>
#include <string_view>

#include "halvern/ui/design/design_tokens.h"

namespace halvern_ui {

struct FleetPeer;

struct PeerRowPresentation {
  bool stale = false;
  bool isLocal = false;
  std::string_view icon;  // a symbol name
  ColourToken iconTone = ColourToken::blue;
  double opacity = 1.0;
  SurfaceFill background{ColourToken::secondary, 0.04};
  QString cpuText;
  QString frictionText;
  ColourToken frictionTone = ColourToken::green;
  QString entitiesText;
  QString unsignedText;
  bool showsShield = false;
  ColourToken unsignedTone = ColourToken::secondary;
  QString unsignedHelp;
  QString staleHelp;  // empty unless stale
  QString lastSeenText;
  ColourToken lastSeenTone = ColourToken::secondary;
  friend bool operator==(const PeerRowPresentation&, const PeerRowPresentation&) = default;
};

[[nodiscard]] PeerRowPresentation peerRowPresentation(const FleetPeer& peer, std::int64_t nowMillis);

// Elapsed time in the screen's relative style: "N sec" below a minute, "N min, M sec"
// below an hour, then "N hr, M min". A negative span reads as 0.
[[nodiscard]] QString elapsedLabel(std::int64_t millis);

}  // namespace halvern_ui

/*
 * Frames and parses the JSON exchanged between fleet peers and decides which source addresses
 * count as local. fleetReplyBody undoes the framing of buildFleetReply, and applyRemoteSnapshot
 * turns the body it yields into a peer's figures. The functions keep no state; malformed input
 * comes back as nullopt, zero or false rather than an exception.
 */
#include "halvern/ui/fleet/fleet_wire.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <cmath>
#include <limits>

#include "halvern/platform/utf8.h"
#include "halvern/ui/fleet/fleet_service.h"

namespace halvern_ui {

QByteArray buildFleetReply(const QByteArray& body) {
  QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Length: ";
  reply += QByteArray::number(body.size());
  reply += "\r\nContent-Type: application/json\r\n\r\n";
  reply += body;
  return reply;
}

std::optional<QByteArray> fleetReplyBody(const QByteArray& reply) {
  if (reply.isEmpty()) return std::nullopt;
  if (!halvern_platform::is_valid_utf8(std::string_view(reply.constData(), static_cast<std::size_t>(reply.size())))) {
    return std::nullopt;
  }
  // Splits at the first blank line, so a later one stays in the body. In "A\r\n\r\n{}" the index
  // is 1 and the body starts at 5.
  const auto end = reply.indexOf("\r\n\r\n");
  if (end < 0) return std::nullopt;
  return reply.mid(end + 4);
}

float fleetFloat(const QJsonValue& value) {
  if (!value.isDouble()) return 0;
  const double number = value.toDouble();
  // A narrowing cast of a value outside the float range is undefined.
  if (!std::isfinite(number) || std::fabs(number) > std::numeric_limits<float>::max()) return 0;
  return static_cast<float>(number);
}

bool fleetEntityIsUnsigned(const QJsonObject& entity) {
  const auto adhoc = entity.value(QStringLiteral("is_adhoc"));
  // Peers may send the flag as true or as a number such as 1. A false flag doesn't settle it: the
  // classification is still consulted.
  if (adhoc.isBool() && adhoc.toBool()) return true;
  if (adhoc.isDouble() && adhoc.toDouble() != 0) return true;
  const auto classification = entity.value(QStringLiteral("signing_classification"));
  return classification.isString() && classification.toString() == QStringLiteral("unsigned");
}

bool applyRemoteSnapshot(FleetPeer& peer, const QByteArray& body, std::int64_t nowMillis) {
  // QJsonDocument stops at its nesting limit with an error instead of recursing on.
  QJsonParseError error{};
  const auto document = QJsonDocument::fromJson(body, &error);
  // Returns before the first write to peer, so a rejected body leaves the earlier figures and
  // lastSeen untouched.
  if (error.error != QJsonParseError::NoError || !document.isObject()) return false;
  const auto root = document.object();
  const auto host = root.value(QStringLiteral("host")).toObject();
  QJsonArray entities;
  if (const auto value = root.value(QStringLiteral("entities")); value.isArray()) {
    entities = value.toArray();
    for (const auto& entity : entities) {
      if (!entity.isObject()) {
        // One non-object discards the whole list: [{}, 3] counts as 0 entities, not 1.
        entities = {};
        break;
      }
    }
  }
  peer.cpuPercent = fleetFloat(host.value(QStringLiteral("cpu_percent")));
  peer.entityCount = entities.size();
  if (!entities.isEmpty()) {
    const auto friction = entities.first().toObject().value(QStringLiteral("friction"));
    // Unlike the other figures, friction keeps its previous value when the first entity has no
    // friction object.
    if (friction.isObject()) peer.friction = fleetFloat(friction.toObject().value(QStringLiteral("total_score")));
  }
  qint64 unsignedCount = 0;
  for (const auto& entity : entities) {
    if (fleetEntityIsUnsigned(entity.toObject())) ++unsignedCount;
  }
  peer.unsignedCount = unsignedCount;
  peer.lastSeen = nowMillis;
  return true;
}

bool fleetSourceAllowed(const QHostAddress& peer, const QList<QNetworkAddressEntry>& entries) {
  QHostAddress address = peer;
  // A dual-stack listener sees IPv4 clients as ::ffff:a.b.c.d.
  bool mapped = false;
  // Must precede the checks below, since a mapped address would still have the IPv6 protocol and
  // match no IPv4 entry.
  if (const auto v4 = peer.toIPv4Address(&mapped); mapped) address = QHostAddress(v4);
  if (address.isLoopback()) return true;
  if (address.protocol() == QAbstractSocket::IPv6Protocol && address.isLinkLocal()) return true;
  for (const auto& entry : entries) {
    if (entry.ip().protocol() != address.protocol() || entry.prefixLength() < 0) continue;
    if (address.isInSubnet(entry.ip(), entry.prefixLength())) return true;
  }
  return false;
}

}  // namespace halvern_ui

// halvern/ui/fleet/fleet_wire.h
//
// The fleet exchange on the wire: one 31-byte request, one HTTP/1.1 reply with a
// Content-Length and a JSON body, then the server closes. The client takes the body from
// the bytes after the first blank line and reads the figures out of it.
//
//   socket.write(kFleetRequest.data(), kFleetRequest.size());
//   if (auto body = fleetReplyBody(received)) applyRemoteSnapshot(peer, *body, nowMillis);
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QNetworkAddressEntry>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace halvern_ui {

struct FleetPeer;

inline constexpr std::string_view kFleetRequest = "GET / HTTP/1.0\r\nHost: local\r\n\r\n";
static_assert(kFleetRequest.size() == 31);
inline constexpr std::string_view kFleetServiceType = "_halvern._tcp";
// The most a client reads of a reply, and the most a server reads of a request.
inline constexpr std::size_t kFleetReplyLimit = 1'048'576;
inline constexpr std::size_t kFleetRequestLimit = 1024;

// Status line, length line, type line, blank line, body.
[[nodiscard]] QByteArray buildFleetReply(const QByteArray& body);
// The bytes after the first CR LF CR LF, when the whole reply is valid UTF-8 and has one.
[[nodiscard]] std::optional<QByteArray> fleetReplyBody(const QByteArray& reply);

// An entity counts as unsigned when "is_adhoc" is true (a Boolean, or a number other than
// 0) or its "signing_classification" is exactly "unsigned".
[[nodiscard]] bool fleetEntityIsUnsigned(const QJsonObject& entity);
// A JSON number as a 32-bit float; outside its range, not finite or not a number: 0.
[[nodiscard]] float fleetFloat(const QJsonValue& value);

// Fills peer from a reply body and sets its lastSeen; false (peer unchanged) when the
// body is no JSON object.
bool applyRemoteSnapshot(FleetPeer& peer, const QByteArray& body, std::int64_t nowMillis);

// Whether a connection from peer may be answered: loopback, IPv6 link-local, or inside
// the subnet of one of entries (this host's interface addresses).
[[nodiscard]] bool fleetSourceAllowed(const QHostAddress& peer, const QList<QNetworkAddressEntry>& entries);

}  // namespace halvern_ui

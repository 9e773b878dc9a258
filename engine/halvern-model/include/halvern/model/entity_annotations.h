// halvern/model/entity_annotations.h
//
// Small records that annotate one entity: its sockets, the reputation verdict on its
// executable, an AI agent's session totals and the start and end of its runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "halvern/model/record.h"

namespace halvern_model {

enum class ReputationVerdict : std::uint32_t { Clean, Suspicious, Malicious, Unknown };
HALVERN_ENUM(ReputationVerdict,
             HALVERN_VARIANT(Clean, "clean"),
             HALVERN_VARIANT(Suspicious, "suspicious"),
             HALVERN_VARIANT(Malicious, "malicious"),
             HALVERN_VARIANT(Unknown, "unknown"));

enum class SessionMarkerKind : std::uint32_t { RunStart, RunEnd };
HALVERN_ENUM(SessionMarkerKind,
             HALVERN_VARIANT(RunStart, "run-start"),
             HALVERN_VARIANT(RunEnd, "run-end"));

// One socket of an entity's processes, as one line of the privileged helper's report.
struct NetworkConnection {
  std::string protocol;               // "TCP" or "UDP"; empty when the line names none
  std::string local;                  // address and port text
  std::optional<std::string> remote;  // none for a socket without a peer
  std::string state;                  // lower case: "established", "listen", ...
  friend bool operator==(const NetworkConnection&, const NetworkConnection&) = default;
};
HALVERN_RECORD(NetworkConnection,
               required("protocol", &Self::protocol),
               required("local", &Self::local),
               none_if_absent("remote", &Self::remote),
               required("state", &Self::state));

// One reputation lookup of an executable, from the counts of the service's latest
// analysis of the file.
struct BinaryReputation {
  std::string sha256;  // 64 lower-case hex digits
  std::uint32_t malicious = 0;
  std::uint32_t suspicious = 0;
  std::uint32_t harmless = 0;
  std::uint32_t undetected = 0;
  std::uint32_t total_engines = 0;  // sum of the four counts, held at the u32 maximum
  ReputationVerdict verdict = ReputationVerdict::Clean;
  std::string permalink;
  std::uint64_t checked_at_millis = 0;
  friend bool operator==(const BinaryReputation&, const BinaryReputation&) = default;
};
HALVERN_RECORD(BinaryReputation,
               required("sha256", &Self::sha256),
               required("malicious", &Self::malicious),
               required("suspicious", &Self::suspicious),
               required("harmless", &Self::harmless),
               required("undetected", &Self::undetected),
               required("total_engines", &Self::total_engines),
               required("verdict", &Self::verdict),
               required("permalink", &Self::permalink),
               required("checked_at_millis", &Self::checked_at_millis));

// Totals of one AI agent's session.
struct AgentCostSummary {
  std::uint64_t total_input_tokens = 0;
  std::uint64_t total_output_tokens = 0;
  float cost_usd = 0;  // 4 bytes in every encoding
  std::uint32_t total_runs = 0;
  std::uint64_t session_energy_nj = 0;  // Wh = nJ / 3.6e12
  friend bool operator==(const AgentCostSummary&, const AgentCostSummary&) = default;
};
HALVERN_RECORD(AgentCostSummary,
               required("total_input_tokens", &Self::total_input_tokens),
               required("total_output_tokens", &Self::total_output_tokens),
               required("cost_usd", &Self::cost_usd),
               required("total_runs", &Self::total_runs),
               defaulted("session_energy_nj", &Self::session_energy_nj));

// The start or end of one run of an AI agent.
struct SessionMarker {
  std::uint64_t timestamp_millis = 0;
  SessionMarkerKind kind = SessionMarkerKind::RunStart;
  std::string label;
  friend bool operator==(const SessionMarker&, const SessionMarker&) = default;
};
HALVERN_RECORD(SessionMarker,
               required("timestamp_millis", &Self::timestamp_millis),
               required("kind", &Self::kind),
               required("label", &Self::label));

}  // namespace halvern_model

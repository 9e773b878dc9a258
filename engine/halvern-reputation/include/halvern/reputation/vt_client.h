// halvern/reputation/vt_client.h
//
// The VirusTotal file-report lookup: one GET of "/api/v3/files/<sha256>" with the
// user's key in the "x-apikey" header, turned into a ReputationOutcome.
//
//   halvern_reputation::VtClient client(key);
//   auto outcome = client.lookup(*halvern_reputation::hash_file(path), now_millis);
//   if (auto* found = std::get_if<ReputationFound>(&outcome)) store(found->reputation);
//
// The key travels only in that header: never in a URL, an outcome text or a log, and
// since a redirect would carry the header to another host none is followed. Base URLs
// can be replaced (tests point them at a loopback server); plain http is accepted only
// to a loopback host, anything else needs https with peer and host verification.
// A client is used from one thread; create one per lookup.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "halvern/model/entity_annotations.h"
#include "halvern/platform/http_client.h"

namespace halvern_reputation {

inline constexpr std::string_view kVtApiBase = "https://www.virustotal.com";
inline constexpr std::string_view kVtWebBase = "https://www.virustotal.com";

struct VtClientOptions {
  std::string api_base{kVtApiBase};  // scheme, host and optional port; no trailing "/"
  std::string web_base{kVtWebBase};  // where the report pages for people live
  std::chrono::milliseconds connect_timeout{2000};
  std::chrono::milliseconds request_timeout{8000};  // the whole request
  std::optional<std::filesystem::path> ca_file = std::nullopt;
};

struct ReputationFound {
  halvern_model::BinaryReputation reputation;
  friend bool operator==(const ReputationFound&, const ReputationFound&) = default;
};
struct ReputationNotFound {
  friend bool operator==(const ReputationNotFound&, const ReputationNotFound&) = default;
};
struct ReputationRateLimited {
  friend bool operator==(const ReputationRateLimited&, const ReputationRateLimited&) = default;
};
struct ReputationFailed {
  std::string message;
  friend bool operator==(const ReputationFailed&, const ReputationFailed&) = default;
};

using ReputationOutcome =
    std::variant<ReputationFound, ReputationNotFound, ReputationRateLimited, ReputationFailed>;

// The report page of a digest: web_base + "/gui/file/" + digest.
[[nodiscard]] std::string permalink_for(std::string_view digest, std::string_view web_base = kVtWebBase);

// The outcome of one answer: 200 with data.attributes.last_analysis_stats is Found,
// 404 NotFound, 429 RateLimited, anything else Failed.
[[nodiscard]] ReputationOutcome interpret_response(std::uint16_t status, std::string_view body,
                                                   std::string_view digest, std::uint64_t checked_at_millis,
                                                   std::string_view web_base = kVtWebBase);

class VtClient {
 public:
  // Never fails: a client whose HTTP layer cannot start answers every lookup with
  // Failed and libcurl's text.
  explicit VtClient(std::string api_key, VtClientOptions options = {});

  // The report of digest (64 lowercase hex digits; anything else is Failed before any
  // request is made), stamped with checked_at_millis.
  [[nodiscard]] ReputationOutcome lookup(std::string_view digest, std::uint64_t checked_at_millis);

  [[nodiscard]] const VtClientOptions& options() const { return options_; }

 private:
  std::string api_key_;
  VtClientOptions options_;
  std::optional<halvern_platform::HttpClient> http_;
  std::string http_error_;  // why http_ could not be built
};

}  // namespace halvern_reputation

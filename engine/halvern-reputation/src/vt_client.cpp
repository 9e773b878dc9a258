/*
 * Looks up a file digest at VirusTotal and turns the reply into one of four outcomes: found, not
 * found, rate limited or failed. The client checks the digest, sends one GET with the key in a
 * header, and hands status and body to the interpreter, which works without any network. Errors
 * come back as outcomes with a message, including a failed client setup, which is kept and
 * reported by each later lookup that passes the digest check.
 */
#include "halvern/reputation/vt_client.h"

#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "halvern/reputation/digest.h"

namespace halvern_reputation {
namespace {

constexpr std::string_view kUnparseable = "unparseable VirusTotal response";

std::uint32_t count_of(const nlohmann::json& stats, const char* key) {
  const auto it = stats.find(key);
  if (it == stats.end()) return 0;
  // Only whole non-negative numbers count; 3.0 and -1 read as 0.
  if (it->is_number_unsigned()) return static_cast<std::uint32_t>(it->get<std::uint64_t>());
  // The JSON parser stores numbers without a minus sign as unsigned, so what arrives here from
  // parsed text had one; -1 becomes 0.
  if (it->is_number_integer()) {
    const auto value = it->get<std::int64_t>();
    return value >= 0 ? static_cast<std::uint32_t>(value) : 0;
  }
  return 0;
}

std::uint32_t saturating_sum(std::initializer_list<std::uint32_t> values) {
  // Adding in 64 bits cannot overflow for a handful of 32-bit counts: 4294967295 twice makes
  // 8589934590, which is then cut to 4294967295.
  std::uint64_t sum = 0;
  for (const auto v : values) sum += v;
  return sum > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                          : static_cast<std::uint32_t>(sum);
}

}  // namespace

std::string permalink_for(std::string_view digest, std::string_view web_base) {
  // The base must come without a trailing slash, as the format adds its own.
  return fmt::format("{}/gui/file/{}", web_base, digest);
}

ReputationOutcome interpret_response(std::uint16_t status, std::string_view body, std::string_view digest,
                                     std::uint64_t checked_at_millis, std::string_view web_base) {
  // The status decides before the body is looked at, so an empty or malformed body does no harm to
  // these outcomes.
  if (status == 404) return ReputationNotFound{};
  if (status == 429) return ReputationRateLimited{};
  if (status != 200) return ReputationFailed{fmt::format("VirusTotal HTTP {}", status)};

  // With exceptions off, bad JSON yields a discarded value, which the next line turns into a
  // failure.
  const auto document = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded() || !document.is_object()) return ReputationFailed{std::string(kUnparseable)};
  const auto data = document.find("data");
  if (data == document.end() || !data->is_object()) return ReputationFailed{std::string(kUnparseable)};
  const auto attributes = data->find("attributes");
  if (attributes == data->end() || !attributes->is_object()) {
    return ReputationFailed{std::string(kUnparseable)};
  }
  const auto stats = attributes->find("last_analysis_stats");
  // Missing statistics are a failure and not four zeros, because zeros would come out as Clean
  // below. A single missing counter does read as 0.
  if (stats == attributes->end() || !stats->is_object()) return ReputationFailed{std::string(kUnparseable)};

  halvern_model::BinaryReputation reputation;
  reputation.sha256 = std::string(digest);
  reputation.malicious = count_of(*stats, "malicious");
  reputation.suspicious = count_of(*stats, "suspicious");
  reputation.harmless = count_of(*stats, "harmless");
  reputation.undetected = count_of(*stats, "undetected");
  reputation.total_engines =
      saturating_sum({reputation.malicious, reputation.suspicious, reputation.harmless, reputation.undetected});
  // One malicious count outweighs everything else, and suspicious comes next: 0 malicious, 2
  // suspicious and 60 harmless give Suspicious.
  reputation.verdict = reputation.malicious > 0    ? halvern_model::ReputationVerdict::Malicious
                       : reputation.suspicious > 0 ? halvern_model::ReputationVerdict::Suspicious
                                                   : halvern_model::ReputationVerdict::Clean;
  reputation.permalink = permalink_for(digest, web_base);
  reputation.checked_at_millis = checked_at_millis;
  return ReputationFound{std::move(reputation)};
}

VtClient::VtClient(std::string api_key, VtClientOptions options)
    : api_key_(std::move(api_key)), options_(std::move(options)) {
  // The key rides in a header, so plain http is allowed to loopback test peers only.
  auto client = halvern_platform::HttpClient::create(
      {.plain_http_loopback_only = true, .ca_file = options_.ca_file, .use_environment_proxy = false});
  if (client) {
    http_.emplace(std::move(*client));
  } else {
    http_error_ = std::move(client.error());
  }
}

ReputationOutcome VtClient::lookup(std::string_view digest, std::uint64_t checked_at_millis) {
  // The digest becomes part of the URL path, so anything like "../../users/me" has to be stopped
  // before the request is built.
  if (!is_sha256_hex(digest)) {
    return ReputationFailed{"VirusTotal request failed: the digest is not 64 lowercase hexadecimal digits"};
  }
  if (!http_) return ReputationFailed{"VirusTotal request failed: " + http_error_};
  auto response = http_->send({.method = halvern_platform::HttpMethod::Get,
                               .url = fmt::format("{}/api/v3/files/{}", options_.api_base, digest),
                               .headers = {{"x-apikey", api_key_}, {"Accept", "application/json"}},
                               .connect_timeout = options_.connect_timeout,
                               .timeout = options_.request_timeout});
  if (!response) {
    std::string message = std::move(response.error().message);
    // libcurl never shows headers, but a key pasted into a base URL by mistake would be.
    if (api_key_.size() >= 8) {
      for (auto at = message.find(api_key_); at != std::string::npos; at = message.find(api_key_, at)) {
        message.replace(at, api_key_.size(), "***");
      }
    }
    return ReputationFailed{"VirusTotal request failed: " + message};
  }
  const auto status = response->status;
  // Checked before the cast, which would otherwise fold 65736 into 200 and make it look like
  // success.
  if (status < 0 || status > 65535) return ReputationFailed{fmt::format("VirusTotal HTTP {}", status)};
  return interpret_response(static_cast<std::uint16_t>(status), response->body, digest, checked_at_millis,
                            options_.web_base);
}

}  // namespace halvern_reputation

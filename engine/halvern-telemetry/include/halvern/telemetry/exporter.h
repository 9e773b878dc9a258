// halvern/telemetry/exporter.h
//
// Sends the metrics document of a snapshot to an OpenTelemetry collector: one OTLP/HTTP
// POST with a JSON body per export, any 2xx answer a success. Each export reports a
// started event and a succeeded or failed one to the diagnostics store once one is set.
//
//   TelemetryExporter exporter(config);          // never fails
//   exporter.set_diagnostics(store);
//   if (auto error = exporter.export_metrics(snapshot, lag)) log(*error);
//   auto outcome = exporter.verify_export(snapshot, lag);  // posts even while disabled
//
// Not for use from several threads at once: the engine holds a lock of its own around
// it for the whole export, at most 4 s.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "halvern/diagnostics/store.h"
#include "halvern/model/runtime.h"
#include "halvern/model/system_snapshot.h"
#include "halvern/platform/http_client.h"

namespace halvern_telemetry {

inline constexpr std::string_view kDefaultOtlpEndpoint = "http://127.0.0.1:4318/v1/metrics";
inline constexpr std::chrono::milliseconds kExportConnectTimeout{2000};
inline constexpr std::chrono::milliseconds kExportRequestTimeout{4000};

// A default-constructed value is the exporter's default: the collector on the loopback
// host, every 30 s, disabled.
struct OtlpConfig {
  std::string endpoint = std::string(kDefaultOtlpEndpoint);  // the URL that receives the POST
  std::uint32_t interval_secs = 30;
  bool enabled = false;
  friend bool operator==(const OtlpConfig&, const OtlpConfig&) = default;
};

enum class ExportMode {
  Export,        // the periodic export: nothing happens while disabled
  Verification,  // the one-shot check from the settings: posts whatever the flag says
};

// Makes the exporter's HTTP client; tests replace it to see a client that cannot start.
using HttpClientFactory =
    std::function<std::expected<halvern_platform::HttpClient, std::string>()>;

class TelemetryExporter {
 public:
  explicit TelemetryExporter(OtlpConfig config = {});
  // When make_client fails, each export tries it again before it sends.
  TelemetryExporter(OtlpConfig config, HttpClientFactory make_client);

  // Replaces the settings whole; the client and the diagnostics handle stay.
  void update_config(OtlpConfig config);
  [[nodiscard]] const OtlpConfig& config() const { return config_; }
  // Replaces the store the exporter reports to.
  void set_diagnostics(halvern_diagnostics::DiagnosticsStore store);

  // One export in export mode; the error text, or none on success or nothing to do.
  [[nodiscard]] std::optional<std::string> export_metrics(
      const halvern_model::SystemSnapshot& snapshot, const halvern_model::RuntimeLagMetrics& lag);
  // One export in verification mode.
  [[nodiscard]] std::optional<std::string> verify_export(
      const halvern_model::SystemSnapshot& snapshot, const halvern_model::RuntimeLagMetrics& lag);
  [[nodiscard]] std::optional<std::string> export_with_mode(
      ExportMode mode, const halvern_model::SystemSnapshot& snapshot,
      const halvern_model::RuntimeLagMetrics& lag);

 private:
  // The POST and its outcome: none on a 2xx answer.
  [[nodiscard]] std::optional<std::string> post(std::string body);

  OtlpConfig config_;
  HttpClientFactory make_client_;
  std::optional<halvern_platform::HttpClient> client_;
  std::optional<halvern_diagnostics::DiagnosticsStore> diagnostics_;
};

}  // namespace halvern_telemetry

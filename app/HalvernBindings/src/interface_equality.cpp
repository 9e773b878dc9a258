// Canonical text equality and hashing over ICU's NFC normaliser, and the record walks of
// interface_equality.h compiled once.
#include "halvern/bindings/interface_equality.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "halvern/platform/utf8.h"

namespace halvern_bindings::detail {
namespace {

// The lambda runs once, on the first call, and its result is kept for the life of the process, a
// failure included: if ICU can't supply its NFC data, later calls get null again without another
// try. The instance belongs to ICU and must not be deleted.
const icu::Normalizer2* equalityNfc() {
  static const icu::Normalizer2* const instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    return U_SUCCESS(status) ? nfc : nullptr;
  }();
  return instance;
}

// True for an empty text as well. The cast matters where char is signed: the byte 0xC3 would be
// -61 there and would pass as less than 0x80.
bool equalityIsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The NFC form of text in out: a view of text itself when it is already NFC, else of
// storage. False when text is no valid UTF-8 (or too long for ICU's 32-bit counts, or
// ICU fails): such bytes are compared and hashed as they are. ASCII is NFC already.
bool equalityNfcForm(std::string_view text, std::string& storage, std::string_view& out) {
  // This keeps the common case free of ICU calls and allocation, and it still works when no
  // normaliser could be loaded.
  if (equalityIsAscii(text)) {
    out = text;
    return true;
  }
  const icu::Normalizer2* nfc = equalityNfc();
  // The size is tested before the casts to int32_t below, so they can't overflow. The UTF-8 test
  // keeps malformed bytes from ICU, which would replace them with U+FFFD and so make different
  // malformed texts look equal.
  if (nfc == nullptr ||
      text.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()) ||
      !halvern_platform::is_valid_utf8(text)) {
    return false;
  }
  const icu::StringPiece piece(text.data(), static_cast<int32_t>(text.size()));
  UErrorCode status = U_ZERO_ERROR;
  // A failed check isn't final: it falls through to a full normalisation, which reports its own
  // status.
  if (nfc->isNormalizedUTF8(piece, status) && U_SUCCESS(status)) {
    out = text;
    return true;
  }
  // ICU functions return at once when handed a failing status, so a failure of the check above
  // must not be carried into the next call.
  status = U_ZERO_ERROR;
  // The sink appends, so anything left in storage would end up in front of the normalised text.
  storage.clear();
  icu::StringByteSink<std::string> sink(&storage, static_cast<int32_t>(text.size()));
  nfc->normalizeUTF8(0, piece, sink, nullptr, status);
  if (U_FAILURE(status)) return false;
  // The view points into the caller's string, which must outlive it and stay unchanged while it is
  // used.
  out = storage;
  return true;
}

}  // namespace

// Meant for texts whose bytes are already known to differ: two identical ASCII texts would get
// false here. For example, "é" as C3 A9 and as 65 CC 81 both become C3 A9 and compare equal.
bool canonicallyEqualTexts(std::string_view a, std::string_view b) {
  // Different ASCII texts are different NFC texts. One side alone being ASCII proves
  // nothing: U+212A KELVIN SIGN is canonically "K".
  if (equalityIsAscii(a) && equalityIsAscii(b)) return false;
  // Each side needs its own storage, because both views may point into normalised copies when they
  // are compared.
  std::string storage_a;
  std::string storage_b;
  std::string_view nfc_a;
  std::string_view nfc_b;
  if (!equalityNfcForm(a, storage_a, nfc_a) || !equalityNfcForm(b, storage_b, nfc_b)) {
    return false;  // not both texts, and the bytes already differ
  }
  return nfc_a == nfc_b;
}

// Follows the same rule as canonicallyEqualTexts, so texts that compare equal feed the same bytes:
// 65 CC 81 is fed as C3 A9. Text without an NFC form is fed unchanged, matching its comparison by
// bytes.
void feedCanonicalText(InterfaceHasher& hasher, std::string_view text) {
  std::string storage;
  std::string_view nfc;
  hasher.feedBytes(equalityNfcForm(text, storage, nfc) ? nfc : text);
}

}  // namespace halvern_bindings::detail

// These 44 records are the ones in the field count table of records.cpp, in another order. The
// assertions there don't look at this list, so a new record has to be added here separately.
HALVERN_BINDINGS_EQUALITY_INSTANTIATE(halvern_model::SystemSnapshot);
HALVERN_BINDINGS_EQUALITY_INSTANTIATE(halvern_model::HostSnapshot);
HALVERN_BINDINGS_EQUALITY_INSTANTIATE(halvern_model::HostTrend);
HALVERN_BINDINGS_EQUALITY_INSTANTIATE(halvern_model::CoreLoad);
HALVERN_BINDINGS_EQUALITY_INSTANTIATE(halvern_model::FanReading);
HALVERN_BINDINGS_EQUALITY_INSTANTIATE(halvern_model::TemperatureReading);
HALVERN_BINDINGS_EQUALITY_INSTANTIATE(halvern_model::PowerReading);
HALVERN_BINDINGS_EQUALITY_INSTANTIATE(halvern_model::NetworkInterfaceSnapshot);
HALVERN_BINDINGS_EQUALITY_INSTANTIATE(halvern_model::BluetoothDeviceBattery);
HALVERN_BINDINGS_EQUALITY_INSTANTIATE(halvern_model::BatteryHealthSnapshot);
HALVERN_BINDINGS_EQUALITY_INSTANTIATE(halvern_model::BootSessionSnapshot);
HALVERN_BINDINGS_EQUALITY_INSTANTIATE(halvern_model::RebootCauseSnapshot);
HALVERN_BINDINGS_EQUALITY_INSTANTIATE(halvern_model::DiskHealthSnapshot);
HALVERN_BINDINGS_EQUALITY_INSTANTIATE(halvern_model::ThermalForecast);
HALVERN_BINDINGS_EQUALITY_INSTANTIATE(halvern_model::EntitySnapshot);
HALVERN_BINDINGS_EQUALITY_INSTANTIATE(halvern_model::AggregateMetrics);
HALVERN_BINDINGS_EQUALITY_INSTANTIATE(halvern_model::MetricTrend);
HALVERN_BINDINGS_EQUALITY_INSTANTIATE(halvern_model::FrictionBreakdown);
HALVERN_BINDINGS_EQUALITY_INSTANTIATE(halvern_model::FrictionContributor);
HALVERN_BINDINGS_EQUALITY_INSTANTIATE(halvern_model::ProvenanceSnapshot);
HALVERN_BINDINGS_EQUALITY_INSTANTIATE(halvern_model::ComponentSnapshot);
HALVERN_BINDINGS_EQUALITY_INSTANTIATE(halvern_model::AdapterContextSnapshot);
HALVERN_BINDINGS_EQUALITY_INSTANTIATE(halvern_model::AgentCostSummary);
HALVERN_BINDINGS_EQUALITY_INSTANTIATE(halvern_model::SessionMarker);
HALVERN_BINDINGS_EQUALITY_INSTANTIATE(halvern_model::Recommendation);
HALVERN_BINDINGS_EQUALITY_INSTANTIATE(halvern_model::NetworkConnection);
HALVERN_BINDINGS_EQUALITY_INSTANTIATE(halvern_model::BinaryReputation);
HALVERN_BINDINGS_EQUALITY_INSTANTIATE(halvern_model::CapabilitySnapshot);
HALVERN_BINDINGS_EQUALITY_INSTANTIATE(halvern_model::TimelineEvent);
HALVERN_BINDINGS_EQUALITY_INSTANTIATE(halvern_model::AiRepoSummary);
HALVERN_BINDINGS_EQUALITY_INSTANTIATE(halvern_model::TarnelSessionSummary);
HALVERN_BINDINGS_EQUALITY_INSTANTIATE(halvern_diagnostics::DiagnosticsEvent);
HALVERN_BINDINGS_EQUALITY_INSTANTIATE(halvern_diagnostics::DiagnosticsField);
HALVERN_BINDINGS_EQUALITY_INSTANTIATE(halvern_ffi::DiagnosticsQuery);
HALVERN_BINDINGS_EQUALITY_INSTANTIATE(halvern_diagnostics::DiagnosticsOverview);
HALVERN_BINDINGS_EQUALITY_INSTANTIATE(halvern_ffi::HistoryRangeSummary);
HALVERN_BINDINGS_EQUALITY_INSTANTIATE(halvern_ffi::HistoryRangeSummaryResult);
HALVERN_BINDINGS_EQUALITY_INSTANTIATE(halvern_ffi::HistoryPageLoadResult);
HALVERN_BINDINGS_EQUALITY_INSTANTIATE(halvern_persistence::HistoryMaintenanceReport);
HALVERN_BINDINGS_EQUALITY_INSTANTIATE(halvern_model::RuntimeLagMetrics);
HALVERN_BINDINGS_EQUALITY_INSTANTIATE(halvern_ffi::UiLagMetrics);
HALVERN_BINDINGS_EQUALITY_INSTANTIATE(halvern_ffi::RuntimeCollectionSettingsInput);
HALVERN_BINDINGS_EQUALITY_INSTANTIATE(halvern_model::FrontmostAppState);
HALVERN_BINDINGS_EQUALITY_INSTANTIATE(halvern_ffi::JsonQueryResult);

#include "halvern/mcp/reports/process_facts_documents.h"

#include <utility>

#include "halvern/model/helpers.h"
#include "halvern/platform/saturating.h"

namespace halvern_mcp {

std::uint64_t ps_resident_bytes(std::uint64_t kib) {
  return halvern_platform::saturating_mul<std::uint64_t>(kib, 1024);
}

std::string_view library_category(std::string_view path) {
  for (const std::string_view directory : kSystemLibraryDirectories) {
    if (path.starts_with(directory)) return "system";
  }
  return "third_party";
}

ProcessDylib process_dylib(std::string path, bool injected) {
  ProcessDylib library;
  const std::size_t slash = path.rfind('/');
  library.name = slash == std::string::npos ? path : path.substr(slash + 1);
  library.category = std::string(library_category(path));
  library.path = std::move(path);
  library.injected = injected;
  return library;
}

DylibSummary dylib_summary(std::span<const ProcessDylib> libraries) {
  DylibSummary summary;
  for (const auto& library : libraries) {
    summary.total = halvern_platform::saturating_add<std::uint32_t>(summary.total, 1);
    if (library.category == "third_party") {
      summary.third_party = halvern_platform::saturating_add<std::uint32_t>(summary.third_party, 1);
    }
    if (library.injected) {
      summary.injected = halvern_platform::saturating_add<std::uint32_t>(summary.injected, 1);
    }
  }
  return summary;
}

std::string component_kind_text(halvern_model::ComponentKind kind) {
  return std::string(halvern_model::variant_name(kind));
}

ProcessSignatureInfo process_signature_info(SignatureFacts facts) {
  ProcessSignatureInfo info;
  auto [classification, adhoc] = halvern_model::classify_signature(facts.is_signed, facts.authority);
  info.is_signed = facts.is_signed;
  info.signing_id = std::move(facts.signing_id);
  info.team_id = std::move(facts.team_id);
  info.authority = std::move(facts.authority);
  if (facts.is_signed) info.notarized = facts.notarized;
  info.classification = std::move(classification);
  info.is_adhoc = adhoc;
  info.note = std::move(facts.note);
  return info;
}

}  // namespace halvern_mcp

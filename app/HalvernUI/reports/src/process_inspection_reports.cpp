/*
 * Maps the process inspection reports between JSON and C++ structs, and derives a few display
 * strings and row ids from them. Each modelTable specialisation ties JSON keys to struct members
 * and marks them required or optional; the shared decoder and encoder walk that table, so a
 * field's handling is set by its one line here. The macro lines at the end compile the entry
 * points for these models and must follow the specialisations. The label and id methods read only
 * decoded members and keep no state.
 */
#include "halvern/ui/reports/process_inspection_reports.h"

#include <string>
#include <string_view>

#include "report_codec.h"

namespace halvern_ui {

// With a short version "2.1" and a version "2100" the result is "2.1 (2100)". When both are "2.1",
// or the version is absent, it is just "2.1". Without a short version the plain version is
// returned, which may itself be empty, so callers must handle nullopt.
std::optional<std::string> ProcessBundleInfoModel::versionLabel() const {
  if (shortVersion) {
    if (version && *version != *shortVersion) return *shortVersion + " (" + *version + ")";
    return shortVersion;
  }
  return version;
}

// The match is exact and case-sensitive. The code "other" has its own row and gives "Other", while
// an absent code or one not in the table, such as "Apple", falls through to "Unknown".
std::string ProcessSignatureInfoModel::classificationLabel() const {
  struct Row {
    std::string_view classification;
    std::string_view label;
  };
  static constexpr Row kRows[] = {
      {"apple", "Debian package"},
      {"mac_app_store", "App store"},
      {"developer_id", "Third-party verified"},
      {"adhoc", "Ad-hoc"},
      {"unsigned", "Not from a package"},  // a file no installed package owns
      {"other", "Other"},
  };
  if (classification) {
    for (const Row& row : kRows) {
      if (row.classification == *classification) return std::string(row.label);
    }
  }
  return "Unknown";
}

// The three parts are joined without escaping, so descriptor "3", type "file" and name "/tmp/a"
// give "3-file-/tmp/a". Entries that agree in all three parts share an id.
std::string ProcessOpenResourceModel::id() const { return fd + "-" + resourceType + "-" + name; }

// The pid leads because descriptor numbers are per process: two processes can both hold "7". Pid
// 412 with descriptor "7" and name "/tmp/a" gives "412-7-/tmp/a". The resource type is not part of
// this id.
std::string ResourceHolderModel::id() const { return std::to_string(pid) + "-" + fd + "-" + name; }

namespace report_codec {

template <>
const ModelTable& modelTable<ProcessPsSummaryModel>() {
  using M = ProcessPsSummaryModel;
  // The array must be static because the table keeps only a span over it. A field's position is
  // also its bit in the decoder's seen set and its place in the encoded output. With no required
  // field here the mask is 0, so an empty object decodes.
  static constexpr FieldEntry fields[] = {
      optional<&M::parentPid>("parentPid"),
      optional<&M::user>("user"),
      optional<&M::status>("status"),
      optional<&M::cpuPercent>("cpuPercent"),
      optional<&M::residentBytes>("residentBytes"),
      optional<&M::command>("command"),
  };
  static constexpr ModelTable table = makeTable("ProcessPsSummaryModel", fields);
  return table;
}

template <>
const ModelTable& modelTable<ProcessBundleInfoModel>() {
  using M = ProcessBundleInfoModel;
  // Both version keys are optional, which is why versionLabel has to cope with either one missing.
  static constexpr FieldEntry fields[] = {
      optional<&M::bundleId>("bundleId"),
      optional<&M::bundlePath>("bundlePath"),
      optional<&M::name>("name"),
      optional<&M::shortVersion>("shortVersion"),
      optional<&M::version>("version"),
  };
  static constexpr ModelTable table = makeTable("ProcessBundleInfoModel", fields);
  return table;
}

template <>
const ModelTable& modelTable<ProcessSignatureInfoModel>() {
  using M = ProcessSignatureInfoModel;
  // The member is isSigned because signed is a C++ keyword; the JSON key stays "signed". Required
  // fields sit at positions 0 and 3, so the required mask is 1 + 8 = 9.
  static constexpr FieldEntry fields[] = {
      required<&M::isSigned>("signed"),
      optional<&M::signingId>("signingId"),
      optional<&M::teamId>("teamId"),
      required<&M::authority>("authority"),
      optional<&M::notarized>("notarized"),
      optional<&M::classification>("classification"),
      optional<&M::isAdhoc>("isAdhoc"),
      optional<&M::note>("note"),
  };
  static constexpr ModelTable table = makeTable("ProcessSignatureInfoModel", fields);
  return table;
}

template <>
const ModelTable& modelTable<ProcessEnvVarModel>() {
  using M = ProcessEnvVarModel;
  // An empty text is an acceptable value, but a missing or null one fails the decoding of the
  // whole document, not just of this entry.
  static constexpr FieldEntry fields[] = {
      required<&M::key>("key"),
      required<&M::value>("value"),
  };
  static constexpr ModelTable table = makeTable("ProcessEnvVarModel", fields);
  return table;
}

template <>
const ModelTable& modelTable<ProcessStartupEntryModel>() {
  using M = ProcessStartupEntryModel;
  // Positions 0 and 2 are required, giving mask 1 + 4 = 5; an entry without a label still decodes.
  static constexpr FieldEntry fields[] = {
      required<&M::kind>("kind"),
      optional<&M::label>("label"),
      required<&M::plistPath>("plistPath"),
  };
  static constexpr ModelTable table = makeTable("ProcessStartupEntryModel", fields);
  return table;
}

template <>
const ModelTable& modelTable<ProcessDylibModel>() {
  using M = ProcessDylibModel;
  // The four fields are required, so the mask is 15 and a single incomplete entry rejects the
  // document around it.
  static constexpr FieldEntry fields[] = {
      required<&M::path>("path"),
      required<&M::name>("name"),
      required<&M::category>("category"),
      required<&M::injected>("injected"),
  };
  static constexpr ModelTable table = makeTable("ProcessDylibModel", fields);
  return table;
}

template <>
const ModelTable& modelTable<DylibSummaryModel>() {
  using M = DylibSummaryModel;
  static constexpr FieldEntry fields[] = {
      required<&M::total>("total"),
      required<&M::thirdParty>("thirdParty"),
      required<&M::injected>("injected"),
  };
  static constexpr ModelTable table = makeTable("DylibSummaryModel", fields);
  return table;
}

template <>
const ModelTable& modelTable<ProcessInspectionReportModel>() {
  using M = ProcessInspectionReportModel;
  // There are 29 fields, within the 64 that the seen set can hold. The required ones are at
  // positions 0 to 2, 17, 18 and 28; a document lacking one of them is refused, while the other
  // fields may be missing or null. A member that is itself a model brings in its own table, with
  // its own required fields.
  static constexpr FieldEntry fields[] = {
      required<&M::capturedAtMillis>("capturedAtMillis"),
      required<&M::pid>("pid"),
      required<&M::alive>("alive"),
      optional<&M::entityId>("entityId"),
      optional<&M::displayName>("displayName"),
      optional<&M::componentTitle>("componentTitle"),
      optional<&M::componentKind>("componentKind"),
      optional<&M::executablePath>("executablePath"),
      optional<&M::commandLine>("commandLine"),
      optional<&M::cwd>("cwd"),
      optional<&M::user>("user"),
      optional<&M::parentPid>("parentPid"),
      optional<&M::parentSummary>("parentSummary"),
      optional<&M::cpuPercent>("cpuPercent"),
      optional<&M::memoryBytes>("memoryBytes"),
      optional<&M::memoryPhysicalFootprintBytes>("memoryPhysicalFootprintBytes"),
      optional<&M::startTimeMillis>("startTimeMillis"),
      required<&M::childPids>("childPids"),
      required<&M::siblingProcessCount>("siblingProcessCount"),
      optional<&M::ps>("ps"),
      optional<&M::bundle>("bundle"),
      optional<&M::signature>("signature"),
      optional<&M::entitlements>("entitlements"),
      optional<&M::environment>("environment"),
      optional<&M::environmentNote>("environmentNote"),
      optional<&M::startupEntry>("startupEntry"),
      optional<&M::loadedDylibs>("loadedDylibs"),
      optional<&M::dylibSummary>("dylibSummary"),
      required<&M::safetyNotes>("safetyNotes"),
  };
  static constexpr ModelTable table = makeTable("ProcessInspectionReportModel", fields);
  return table;
}

template <>
const ModelTable& modelTable<ProcessOpenResourceModel>() {
  using M = ProcessOpenResourceModel;
  // The members that id() joins are required, so an id built from a decoded entry never rests on a
  // missing key.
  static constexpr FieldEntry fields[] = {
      required<&M::fd>("fd"),
      required<&M::resourceType>("resourceType"),
      required<&M::name>("name"),
      optional<&M::detail>("detail"),
      required<&M::isSocket>("isSocket"),
  };
  static constexpr ModelTable table = makeTable("ProcessOpenResourceModel", fields);
  return table;
}

template <>
const ModelTable& modelTable<ProcessOpenResourcesReportModel>() {
  using M = ProcessOpenResourcesReportModel;
  // The counts are read as plain numbers; decoding does not compare them with the length of the
  // resources list.
  static constexpr FieldEntry fields[] = {
      required<&M::capturedAtMillis>("capturedAtMillis"),
      required<&M::pid>("pid"),
      required<&M::resourceCount>("resourceCount"),
      required<&M::returned>("returned"),
      required<&M::fileCount>("fileCount"),
      required<&M::socketCount>("socketCount"),
      required<&M::resources>("resources"),
  };
  static constexpr ModelTable table = makeTable("ProcessOpenResourcesReportModel", fields);
  return table;
}

template <>
const ModelTable& modelTable<ResourceHolderModel>() {
  using M = ResourceHolderModel;
  static constexpr FieldEntry fields[] = {
      required<&M::pid>("pid"),
      required<&M::command>("command"),
      required<&M::user>("user"),
      required<&M::fd>("fd"),
      required<&M::resourceType>("resourceType"),
      required<&M::name>("name"),
  };
  static constexpr ModelTable table = makeTable("ResourceHolderModel", fields);
  return table;
}

template <>
const ModelTable& modelTable<ResourceHoldersReportModel>() {
  using M = ResourceHoldersReportModel;
  // As with the open resources report, holderCount and returned are taken as sent and not checked
  // against the holders list.
  static constexpr FieldEntry fields[] = {
      required<&M::capturedAtMillis>("capturedAtMillis"),
      required<&M::query>("query"),
      required<&M::kind>("kind"),
      required<&M::holderCount>("holderCount"),
      required<&M::returned>("returned"),
      required<&M::holders>("holders"),
  };
  static constexpr ModelTable table = makeTable("ResourceHoldersReportModel", fields);
  return table;
}

template <>
const ModelTable& modelTable<ProcessSampleReportModel>() {
  using M = ProcessSampleReportModel;
  static constexpr FieldEntry fields[] = {
      required<&M::capturedAtMillis>("capturedAtMillis"),
      required<&M::pid>("pid"),
      required<&M::durationSeconds>("durationSeconds"),
      required<&M::threadCount>("threadCount"),
      required<&M::topStacks>("topStacks"),
      required<&M::summary>("summary"),
  };
  static constexpr ModelTable table = makeTable("ProcessSampleReportModel", fields);
  return table;
}

}  // namespace report_codec

// The entry point templates are defined in a private header, so a model needs its line here to be
// decoded or encoded by code that includes only the public one. List each type once, since a
// program may hold only one explicit instantiation definition of it.
HALVERN_UI_REPORT_CODECS(ProcessPsSummaryModel);
HALVERN_UI_REPORT_CODECS(ProcessBundleInfoModel);
HALVERN_UI_REPORT_CODECS(ProcessSignatureInfoModel);
HALVERN_UI_REPORT_CODECS(ProcessEnvVarModel);
HALVERN_UI_REPORT_CODECS(ProcessStartupEntryModel);
HALVERN_UI_REPORT_CODECS(ProcessDylibModel);
HALVERN_UI_REPORT_CODECS(DylibSummaryModel);
HALVERN_UI_REPORT_CODECS(ProcessInspectionReportModel);
HALVERN_UI_REPORT_CODECS(ProcessOpenResourceModel);
HALVERN_UI_REPORT_CODECS(ProcessOpenResourcesReportModel);
HALVERN_UI_REPORT_CODECS(ResourceHolderModel);
HALVERN_UI_REPORT_CODECS(ResourceHoldersReportModel);
HALVERN_UI_REPORT_CODECS(ProcessSampleReportModel);

}  // namespace halvern_ui

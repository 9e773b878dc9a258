// halvern/ui/reports/process_inspection_reports.h
//
// The reports about one process or one resource: the inspection with its seven nested
// records, the open files and sockets of a process, the holders of a port or a file,
// and a process's sample; with the display labels and row identities the process
// operator views use.
//
//   auto report = decodeJsonQueryResult<ProcessInspectionReportModel>(result);
//   report->signature->classificationLabel();   // "Debian package"
//   report->bundle->versionLabel();             // "2.1 (2100)"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "halvern/ui/reports/entity_analysis_reports.h"
#include "halvern/ui/reports/report_descriptor.h"

namespace halvern_ui {

// The process-status line of the process.
struct ProcessPsSummaryModel {
  std::optional<std::uint32_t> parentPid{};
  std::optional<std::string> user{};
  std::optional<std::string> status{};
  std::optional<float> cpuPercent{};
  std::optional<std::uint64_t> residentBytes{};
  std::optional<std::string> command{};
  friend bool operator==(const ProcessPsSummaryModel&, const ProcessPsSummaryModel&) = default;
};

// The application the executable belongs to.
struct ProcessBundleInfoModel {
  std::optional<std::string> bundleId{};
  std::optional<std::string> bundlePath{};
  std::optional<std::string> name{};
  std::optional<std::string> shortVersion{};
  std::optional<std::string> version{};

  // shortVersion " (" version ")" when both are there and differ as whole texts;
  // shortVersion when only it is there or both are the same; else version (or none).
  [[nodiscard]] std::optional<std::string> versionLabel() const;
  friend bool operator==(const ProcessBundleInfoModel&, const ProcessBundleInfoModel&) = default;
};

// The signature facts of an executable; also nested in the persistence scan's items.
struct ProcessSignatureInfoModel {
  bool isSigned = false;  // the document's "signed"
  std::optional<std::string> signingId{};
  std::optional<std::string> teamId{};
  std::vector<std::string> authority{};  // in the engine's order
  std::optional<bool> notarized{};
  std::optional<std::string> classification{};
  std::optional<bool> isAdhoc{};
  std::optional<std::string> note{};

  // The label of the classification, compared exactly: "apple" (a file verified against
  // its Debian package) "Debian package", an app-store install "App store", a verified
  // third-party signature "Third-party verified", "Ad-hoc", a file no installed package
  // owns "Not from a package", another kind "Other", anything else or none "Unknown".
  // The engine does not report the store and third-party kinds today. Only the
  // classification is read.
  [[nodiscard]] std::string classificationLabel() const;
  friend bool operator==(const ProcessSignatureInfoModel&, const ProcessSignatureInfoModel&) = default;
};

// One environment variable (the engine may have masked its value).
struct ProcessEnvVarModel {
  std::string key{};
  std::string value{};

  [[nodiscard]] const std::string& id() const { return key; }
  friend bool operator==(const ProcessEnvVarModel&, const ProcessEnvVarModel&) = default;
};

// The startup item that launches the process.
struct ProcessStartupEntryModel {
  std::string kind{};
  std::optional<std::string> label{};
  std::string plistPath{};  // the file that defines the item
  friend bool operator==(const ProcessStartupEntryModel&, const ProcessStartupEntryModel&) = default;
};

// One loaded shared library.
struct ProcessDylibModel {
  std::string path{};
  std::string name{};
  std::string category{};
  bool injected = false;

  [[nodiscard]] const std::string& id() const { return path; }
  friend bool operator==(const ProcessDylibModel&, const ProcessDylibModel&) = default;
};

struct DylibSummaryModel {
  std::uint32_t total = 0;
  std::uint32_t thirdParty = 0;
  std::uint32_t injected = 0;
  friend bool operator==(const DylibSummaryModel&, const DylibSummaryModel&) = default;
};

// One inspected process.
struct ProcessInspectionReportModel {
  std::uint64_t capturedAtMillis = 0;
  std::uint32_t pid = 0;
  bool alive = false;
  std::optional<std::string> entityId{};
  std::optional<std::string> displayName{};
  std::optional<std::string> componentTitle{};
  std::optional<std::string> componentKind{};
  std::optional<std::string> executablePath{};
  std::optional<std::string> commandLine{};
  std::optional<std::string> cwd{};
  std::optional<std::string> user{};
  std::optional<std::uint32_t> parentPid{};
  std::optional<std::string> parentSummary{};
  std::optional<float> cpuPercent{};
  std::optional<std::uint64_t> memoryBytes{};
  std::optional<std::uint64_t> memoryPhysicalFootprintBytes{};
  std::optional<std::uint64_t> startTimeMillis{};
  std::vector<std::uint32_t> childPids{};
  std::uint32_t siblingProcessCount = 0;
  std::optional<ProcessPsSummaryModel> ps{};
  std::optional<ProcessBundleInfoModel> bundle{};
  std::optional<ProcessSignatureInfoModel> signature{};
  std::optional<std::vector<std::string>> entitlements{};
  std::optional<std::vector<ProcessEnvVarModel>> environment{};
  std::optional<std::string> environmentNote{};
  std::optional<ProcessStartupEntryModel> startupEntry{};
  std::optional<std::vector<ProcessDylibModel>> loadedDylibs{};
  std::optional<DylibSummaryModel> dylibSummary{};
  std::vector<std::string> safetyNotes{};
  friend bool operator==(const ProcessInspectionReportModel&, const ProcessInspectionReportModel&) = default;
};

// One open file or socket.
struct ProcessOpenResourceModel {
  std::string fd{};
  std::string resourceType{};
  std::string name{};
  std::optional<std::string> detail{};
  bool isSocket = false;

  // fd, "-", resourceType, "-", name.
  [[nodiscard]] std::string id() const;
  friend bool operator==(const ProcessOpenResourceModel&, const ProcessOpenResourceModel&) = default;
};

struct ProcessOpenResourcesReportModel {
  std::uint64_t capturedAtMillis = 0;
  std::uint32_t pid = 0;
  std::int64_t resourceCount = 0;
  std::int64_t returned = 0;
  std::int64_t fileCount = 0;
  std::int64_t socketCount = 0;
  std::vector<ProcessOpenResourceModel> resources{};
  friend bool operator==(const ProcessOpenResourcesReportModel&,
                         const ProcessOpenResourcesReportModel&) = default;
};

// One process holding the resource looked up.
struct ResourceHolderModel {
  std::uint32_t pid = 0;
  std::string command{};
  std::string user{};
  std::string fd{};
  std::string resourceType{};
  std::string name{};

  // The pid in decimal, "-", fd, "-", name.
  [[nodiscard]] std::string id() const;
  friend bool operator==(const ResourceHolderModel&, const ResourceHolderModel&) = default;
};

struct ResourceHoldersReportModel {
  std::uint64_t capturedAtMillis = 0;
  std::string query{};  // the port number or the path looked up
  std::string kind{};   // "port" or "file"
  std::int64_t holderCount = 0;
  std::int64_t returned = 0;
  std::vector<ResourceHolderModel> holders{};
  friend bool operator==(const ResourceHoldersReportModel&, const ResourceHoldersReportModel&) = default;
};

struct ProcessSampleReportModel {
  std::uint64_t capturedAtMillis = 0;
  std::uint32_t pid = 0;
  std::uint64_t durationSeconds = 0;
  std::int64_t threadCount = 0;
  std::vector<SampledStackReportModel> topStacks{};
  std::string summary{};
  friend bool operator==(const ProcessSampleReportModel&, const ProcessSampleReportModel&) = default;
};

namespace report_codec {
template <>
const ModelTable& modelTable<ProcessPsSummaryModel>();
template <>
const ModelTable& modelTable<ProcessBundleInfoModel>();
template <>
const ModelTable& modelTable<ProcessSignatureInfoModel>();
template <>
const ModelTable& modelTable<ProcessEnvVarModel>();
template <>
const ModelTable& modelTable<ProcessStartupEntryModel>();
template <>
const ModelTable& modelTable<ProcessDylibModel>();
template <>
const ModelTable& modelTable<DylibSummaryModel>();
template <>
const ModelTable& modelTable<ProcessInspectionReportModel>();
template <>
const ModelTable& modelTable<ProcessOpenResourceModel>();
template <>
const ModelTable& modelTable<ProcessOpenResourcesReportModel>();
template <>
const ModelTable& modelTable<ResourceHolderModel>();
template <>
const ModelTable& modelTable<ResourceHoldersReportModel>();
template <>
const ModelTable& modelTable<ProcessSampleReportModel>();
}  // namespace report_codec

}  // namespace halvern_ui

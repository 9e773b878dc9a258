// The row identities and display labels the views read from the models, and the
// documents worth a case of their own.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "report_test_support.h"

namespace halvern_ui {
namespace {

// Checks what the views derive from the models: the identities, the labels and the line between an
// absent and an empty value. The identity and label tests build models by hand and leave unnamed
// members at their defaults, so they do not depend on the decoder. The last test passes documents
// through decodeReportJson instead, to see which optional fields end up absent, empty or filled.
// Identities are compared in full, so a change of separator or of the parts joined fails here.
TEST(ReportIdentities, RowIdentitiesOfEachModel) {
  // The identity joins owner, process and relation with hyphens. Without a pid the title takes the
  // middle place.
  ProcessTreeNodeReportModel node{.title = "worker", .relation = "child", .ownerEntityId = "e1"};
  EXPECT_EQ(node.id(), "e1-worker-child");
  node.pid = 42;
  EXPECT_EQ(node.id(), "e1-42-child");
  // Zero is a present pid. Testing the number for truth instead of the optional for presence would
  // bring the title back here.
  node.pid = 0;
  EXPECT_EQ(node.id(), "e1-0-child");

  // The thread label stands in until a queue label is set; from then on it no longer shows in the
  // identity.
  SampledStackReportModel stack{.threadLabel = "Thread 1", .classification = "timer"};
  EXPECT_EQ(stack.id(), "Thread 1-timer");
  stack.queueLabel = "com.example.queue";
  EXPECT_EQ(stack.id(), "com.example.queue-timer");
  stack.queueLabel = "";
  EXPECT_EQ(stack.id(), "-timer") << "a present queue label wins even when empty";

  const AnalysisRecentChangeReport event{.timestampMillis = 900, .source = " lifecycle", .title = "started "};
  EXPECT_EQ(event.id(), "900- lifecycle-started ") << "nothing trimmed";

  // The detail takes no part, so a row whose detail changes between two reports keeps its
  // identity.
  EXPECT_EQ((ProcessOpenResourceModel{.fd = "3u", .resourceType = "REG", .name = "/tmp/a", .detail = "x"}).id(),
            (ProcessOpenResourceModel{.fd = "3u", .resourceType = "REG", .name = "/tmp/a", .detail = "y"}).id());
  EXPECT_EQ((ProcessOpenResourceModel{.fd = "3u", .resourceType = "REG", .name = "/tmp/a"}).id(), "3u-REG-/tmp/a");
  // Command and user are set but do not show up in the identity; process, descriptor and name do.
  EXPECT_EQ((ResourceHolderModel{.pid = 4242, .command = "c", .user = "u", .fd = "7u", .name = "*:8080"}).id(),
            "4242-7u-*:8080");
  // A variable is known by its key alone, so a new value does not make a new row. The libraries
  // below are known by their path in the same way, whatever the name.
  EXPECT_EQ((ProcessEnvVarModel{.key = "PATH", .value = "a"}).id(), (ProcessEnvVarModel{.key = "PATH", .value = "b"}).id());
  EXPECT_EQ((ProcessDylibModel{.path = "/usr/lib/libc.so.6", .name = "a"}).id(),
            (ProcessDylibModel{.path = "/usr/lib/libc.so.6", .name = "b"}).id());

  // With neither pid nor action, the placeholders "unknown" and "action" fill their places, so the
  // identity keeps its three parts.
  ProcessActionHistoryItemModel item{.timestampMillis = 900};
  EXPECT_EQ(item.id(), "900-unknown-action");
  item.pid = 42;
  item.action = "terminate";
  EXPECT_EQ(item.id(), "900-42-terminate");
  // This identity and the two after it are bare numbers, not text, hence the unsigned literals.
  EXPECT_EQ((ProcessActionTargetIdentityModel{.pid = 7}).id(), 7u);
  EXPECT_EQ((ProcessActionTargetOutcomeModel{.pid = 8}).id(), 8u);
  EXPECT_EQ((ProcessActionFollowUpCheckModel{.delayMillis = 250}).id(), 250u);

  // Kind, path and program are joined with colons, and the second colon stays when there is no
  // program.
  PersistenceItemModel persistence{.kind = "login-item", .path = "/home/a/.config/autostart/x.desktop"};
  EXPECT_EQ(persistence.id(), "login-item:/home/a/.config/autostart/x.desktop:") << "no program: ends in \":\"";
  persistence.program = "/usr/bin/x";
  EXPECT_EQ(persistence.id(), "login-item:/home/a/.config/autostart/x.desktop:/usr/bin/x");

  EXPECT_EQ((DegradedSourceModel{.source = "crontab", .reason = "r"}).id(), "crontab");
  EXPECT_EQ((MemoryRegionBreakdownReportModel{.regionType = "[heap]"}).id(), "[heap]");
  EXPECT_EQ((AnomalyDriverReport{.metric = "cpu_percent"}).id(), "cpu_percent");
  EXPECT_EQ((AnomalyExplanationReport{.entityId = "e1"}).id(), "e1");
  EXPECT_EQ((SnapshotEntityDeltaReport{.entityId = "e2"}).id(), "e2");
}

// Two different versions are shown together and two equal ones once. The comparison is exact: "
// 2.1" with its leading space counts as different and gives "2.1 ( 2.1)". Two empty versions are
// present and equal, so the label is present and empty, while two absent ones give no label.
TEST(ReportLabels, VersionLabel) {
  const struct {
    std::optional<std::string> shortVersion;
    std::optional<std::string> version;
    std::optional<std::string> label;
  } rows[] = {
      {"2.1", "2100", "2.1 (2100)"},
      {"2.1", "2.1", "2.1"},
      {"2.1", std::nullopt, "2.1"},
      {std::nullopt, "2100", "2100"},
      {std::nullopt, std::nullopt, std::nullopt},
      {"2.1", " 2.1", "2.1 ( 2.1)"},
      {"", "", ""},
  };
  for (const auto& row : rows) {
    const ProcessBundleInfoModel bundle{.shortVersion = row.shortVersion, .version = row.version};
    EXPECT_EQ(bundle.versionLabel(), row.label) << row.shortVersion.value_or("<none>") << " / "
                                                << row.version.value_or("<none>");
  }
}

// The match is exact in case, spacing and punctuation, so "adhoc " with a trailing space and
// "developer-id" with a hyphen both give "Unknown". That label also covers an empty or absent
// classification; "Other" needs the value "other".
TEST(ReportLabels, ClassificationLabel) {
  const struct {
    std::optional<std::string> classification;
    std::string_view label;
  } rows[] = {
      {"apple", "Debian package"}, {"mac_app_store", "App store"}, {"developer_id", "Third-party verified"},
      {"adhoc", "Ad-hoc"},         {"unsigned", "Not from a package"},          {"other", "Other"},
      {"Apple", "Unknown"},        {"", "Unknown"},                   {std::nullopt, "Unknown"},
      {"adhoc ", "Unknown"},       {"developer-id", "Unknown"},
  };
  for (const auto& row : rows) {
    // signed, isAdhoc and notarized play no part.
    const ProcessSignatureInfoModel signature{
        .isSigned = true, .notarized = true, .classification = row.classification, .isAdhoc = true};
    EXPECT_EQ(signature.classificationLabel(), row.label) << row.classification.value_or("<none>");
  }
}

// A kind outside the known ones is shown as it came, unlike a classification, which turns into
// "Unknown". So "launch_agent" with an underscore, "Launch-Agent" with capitals and the empty text
// come back unchanged.
TEST(ReportLabels, KindLabelNamesTheLinuxFolders) {
  const struct {
    std::string_view kind;
    std::string_view label;
  } rows[] = {
      {"launch-agent", "systemd user unit (/etc)"},
      {"launch-daemon", "systemd service (/etc)"},
      {"user-launch-agent", "systemd user unit (user)"},
      {"system-launch-agent", "systemd user unit (/usr/lib)"},
      {"system-launch-daemon", "systemd service (/usr/lib)"},
      {"login-item", "Autostart entry"},
      {"cron", "Cron"},
      {"Cron", "Cron"},
      {"launch_agent", "launch_agent"},
      {"Launch-Agent", "Launch-Agent"},
      {"", ""},
  };
  for (const auto& row : rows) {
    // The explicit std::string is needed because a string_view does not convert to a string
    // implicitly.
    EXPECT_EQ((PersistenceItemModel{.kind = std::string(row.kind)}).kindLabel(), row.label) << row.kind;
  }
}

TEST(ReportDocuments, CasesWorthTheirOwnDocument) {
  // An empty "ps" object is a summary with all six fields absent; a null signature is absent.
  const auto inspection = decodeReportJson<ProcessInspectionReportModel>(
      R"({"captured_at_millis":1,"pid":4242,"alive":true,"child_pids":[],"sibling_process_count":0,)"
      R"("ps":{},"signature":null,"safety_notes":["careful"]})");
  ASSERT_TRUE(inspection);
  // Checks two things at once: the summary is present and its fields are absent. An absent
  // optional would not compare equal to a default-built summary.
  EXPECT_EQ(inspection->ps, ProcessPsSummaryModel{});
  EXPECT_FALSE(inspection->signature);
  EXPECT_FALSE(inspection->entitlements) << "absent, not an empty list";

  // target_identities missing or null: absent, not an empty list.
  const std::string action =
      R"({"captured_at_millis":1,"pid":42,"target_pids":[42],"action":"terminate","signal":"TERM",)"
      R"("dry_run":true,"executed":false,"success":true,"command":"kill -TERM 42","message":"m",)"
      R"("safety_notes":[])";
  // The action text has no closing brace, so a tail completes it: the first adds no key, the
  // second a null list.
  for (const std::string& tail : {std::string("}"), std::string(R"(,"target_identities":null})")}) {
    const auto report = decodeReportJson<ProcessActionReportModel>(action + tail);
    ASSERT_TRUE(report) << tail;
    EXPECT_FALSE(report->targetIdentities) << tail;
  }
  const auto listed = decodeReportJson<ProcessActionReportModel>(action + R"(,"target_identities":[]})");
  ASSERT_TRUE(listed);
  // An optional equals a vector just when it holds one, so this also shows that the empty list is
  // present, unlike the results of the two tails above.
  EXPECT_EQ(listed->targetIdentities, std::vector<ProcessActionTargetIdentityModel>{});
  // The key may be missing, but its content must be right when it is there: a faulty element fails
  // the report rather than turning the list into an absent one.
  EXPECT_FALSE(decodeReportJson<ProcessActionReportModel>(
      action + R"(,"follow_up_checks":[{"delay_millis":250,"verification":"v"}]})"))
      << "a follow-up check without target_outcomes";

  // Signed counts that a Linux engine would never send negative still read as signed.
  const auto profile = decodeReportJson<EntityProfileReportModel>(
      R"({"captured_at_millis":1,"entity_id":"e","display_name":"E","duration_seconds":1,)"
      R"("sampled_process_ids":[1],"thread_count":-2,"top_stacks":[],"summary":"s"})");
  ASSERT_TRUE(profile);
  // The value is kept as sent, neither refused nor clamped to zero.
  EXPECT_EQ(profile->threadCount, -2);

  // Finding nothing is a valid answer: zero counts and an empty list give a model, which a view
  // can tell from a failed lookup.
  const auto holders = decodeReportJson<ResourceHoldersReportModel>(
      R"({"captured_at_millis":1,"query":"8080","kind":"port","holder_count":0,"returned":0,"holders":[]})");
  ASSERT_TRUE(holders);
  EXPECT_TRUE(holders->holders.empty());
}

}  // namespace
}  // namespace halvern_ui

// The process CSV: its columns, number forms, quoting and the lines it leaves out.
#include <gtest/gtest.h>

#include "export_fixtures.h"
#include "halvern/ui/format/testing/german_locale.h"

namespace halvern_ui::testing {
namespace {

// Builds small system snapshots by hand and compares the whole text of
// ExportController::snapshotCSV with the expected one, so a changed column, separator or rounding
// fails. Entities come from entityOf and processes from processComponent; each process becomes one
// line that repeats its entity's columns. The last test repeats the number checks under a locale
// with a decimal comma.
constexpr const char* kHeader =
    "entity,entity_id,pid,process,cpu_percent,memory_bytes,memory_footprint_bytes,user,start_time_millis,"
    "executable_path,command_line,entity_friction,entity_energy_nj_per_s";

halvern_model::EntitySnapshot entityOf(std::string name, float friction, double energy) {
  halvern_model::EntitySnapshot entity;
  // The id is built before the name is moved from on the next line; swapped, it would read a
  // moved-from string.
  entity.entity_id = "id:" + name;
  entity.display_name = std::move(name);
  entity.friction.total_score = friction;
  entity.metrics.energy_nj_per_s = energy;
  return entity;
}

TEST(ExportSnapshotCsv, NumbersQuotingAndRepeatedEntityColumns) {
  halvern_model::SystemSnapshot snapshot;
  auto editor = entityOf("Editor", 0, 1234.4);
  auto first = processComponent(10, "editor");
  first.cpu_percent = 12.345f;
  first.memory_bytes = 1'048'576;
  first.memory_physical_footprint_bytes = 2'097'152;
  first.user = "alice";
  first.start_time_millis = kNowMillis;
  first.executable_path = "/usr/bin/editor";
  first.command_line = "editor --a,b";
  editor.components.push_back(first);
  auto second = processComponent(11, "say \"hi\"");
  editor.components.push_back(second);
  // A lone carriage return must also be enough to get a field quoted.
  auto third = processComponent(12, "\r");
  editor.components.push_back(third);
  snapshot.entities.push_back(editor);
  // The line break lands in the id too, so both columns need quotes. Friction 99.96 rounds up to
  // 100.0 and energy 1234.6 to 1235, while 1234.4 above gives 1234.
  auto shell = entityOf("Shell\nSession", 99.96f, 1234.6);
  shell.components.push_back(processComponent(13, "bash"));
  snapshot.entities.push_back(shell);

  EXPECT_EQ(ExportController::snapshotCSV(snapshot),
            std::string(kHeader) +
                "\nEditor,id:Editor,10,editor,12.3,1048576,2097152,alice,1700000000000,/usr/bin/editor,\"editor "
                "--a,b\",0.0,1234"
                "\nEditor,id:Editor,11,\"say \"\"hi\"\"\",0.0,0,0,,0,,,0.0,1234"
                "\nEditor,id:Editor,12,\"\r\",0.0,0,0,,0,,,0.0,1234"
                "\n\"Shell\nSession\",\"id:Shell\nSession\",13,bash,0.0,0,0,,0,,,100.0,1235");
}

TEST(ExportSnapshotCsv, HeaderAloneWithoutProcessLines) {
  halvern_model::SystemSnapshot empty;
  // No line break follows the header: each process line brings its own in front.
  EXPECT_EQ(ExportController::snapshotCSV(empty), kHeader);
  halvern_model::SystemSnapshot noProcesses;
  auto entity = entityOf("Browser", 1, 1);
  halvern_model::ComponentSnapshot tab;
  tab.kind = halvern_model::ComponentKind::AdapterContext;
  tab.process_id = 77;  // an adapter context even with a pid
  entity.components.push_back(tab);
  halvern_model::ComponentSnapshot command;
  command.kind = halvern_model::ComponentKind::Command;
  entity.components.push_back(command);  // no pid
  noProcesses.entities.push_back(entity);
  EXPECT_EQ(ExportController::snapshotCSV(noProcesses), kHeader);
}

TEST(ExportSnapshotCsv, DecimalPointUnderADecimalCommaLocale) {
  GermanLocale german;
  // Without the locale in force the test would pass and prove nothing, so it stops here.
  ASSERT_TRUE(german.active()) << german.failure();
  halvern_model::SystemSnapshot snapshot;
  // Both values are exact ties and go to the even digit: 2.25 gives 2.2 and 0.5 gives 0.
  auto entity = entityOf("E", 2.25f, 0.5);
  auto process = processComponent(1, "p");
  process.cpu_percent = 12.345f;
  entity.components.push_back(process);
  snapshot.entities.push_back(entity);
  EXPECT_EQ(ExportController::snapshotCSV(snapshot), std::string(kHeader) + "\nE,id:E,1,p,12.3,0,0,,0,,,2.2,0");
}

}  // namespace
}  // namespace halvern_ui::testing

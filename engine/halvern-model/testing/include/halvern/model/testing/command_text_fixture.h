// A snapshot document whose fields quote its processes' arguments in every way the
// engine writes them (a component's detail, a display name built from a script, a
// history row, a timeline message, a field no walk knows), beside sentences and titles
// that must stay, with what each export tier writes for each field. The engine's and the
// application's filters are both held to it.
#pragma once

#include <string>
#include <vector>

#include "halvern/model/json_document.h"

namespace halvern_model::testing {

// What a tier writes at a JSON pointer; kept: the field as the document holds it.
struct CommandTextRow {
  const char* pointer;
  bool redacted_hides;  // else the redacted tier keeps it as it is
};

inline const char* command_text_document() {
  // The masks are the engine's: its collector masks every argument before it is stored.
  return R"json({
  "sequence": 9,
  "entities": [
    {
      "entity_id": "process:tool16",
      "display_name": "tool16",
      "summary": "tool16 -c import time; time.sleep(600) is using 40% CPU",
      "components": [
        {
          "kind": "process",
          "title": "tool16",
          "detail": "tool16 -c import time; time.sleep(600) --header=X-Auth-Token:\u2039redacted\u203a",
          "command_line": "tool16 -c import time; time.sleep(600) --header=X-Auth-Token:\u2039redacted\u203a",
          "process_id": 4243,
          "launched_by": "bash (pid 4200)",
          "parent_summary": "bash (pid 4200)",
          "user": "alice"
        },
        {"kind": "process", "title": "sleeper", "detail": "pid 4242", "process_id": 4242},
        {
          "kind": "process",
          "title": "mysql",
          "detail": "mysql -h db.internal -uroot -p\u2039redacted\u203a --execute=SELECT_everything_from_the_accounts_table_where_the_owner_is_known_and_the_balance_is_high_enough_to_matter_for_this_q...",
          "command_line": "mysql -h db.internal -uroot -p\u2039redacted\u203a --execute=SELECT_everything_from_the_accounts_table_where_the_owner_is_known_and_the_balance_is_high_enough_to_matter_for_this_query_and_more",
          "process_id": 4250
        }
      ]
    },
    {
      "entity_id": "script:worker",
      "display_name": "worker.py --queue=nightly",
      "components": [
        {"kind": "process", "title": "python3", "detail": "python3 worker.py --queue=nightly --db-pass \u2039redacted\u203a",
         "command_line": "python3 worker.py --queue=nightly --db-pass \u2039redacted\u203a", "process_id": 4300}
      ]
    }
  ],
  "recommendations": [
    {"title": "Close tool16", "detail": "tool16 uses much memory; closing it frees 2 GB."},
    {"title": "Restart the worker", "detail": "Quit tool16 -c import and start it again."}
  ],
  "capabilities": [{"name": "process-arguments", "detail": "Arguments are read once per scan, close to the limit."}],
  "timeline": [
    {"message": "Started mysql -h db.internal", "entity_id": "process:tool16"},
    {"message": "tool16 started", "entity_id": "process:tool16"},
    {"message": "A burst of 3 processes started"}
  ],
  "history": [
    {"captured_at_millis": 1,
     "entities": [{"display_name": "cron job: backup.sh --target=offsite-7",
                   "components": [{"kind": "process", "title": "bash", "detail": "bash backup.sh --target=offsite-7"}]}]}
  ],
  "never_seen_before": {"note": "--queue=nightly --db-pass \u2039redacted\u203a", "argument": "time.sleep(600)",
                        "cut": "mysql -h db.internal -uroot -p\u2039redacted\u203a --execute=SELECT_everything_from_the_acco..."},
  "adapter": {"components": [{"kind": "adapter-context", "title": "Tab 3", "detail": "status idle \u00b7 main"}]}
})json";
}

inline std::vector<CommandTextRow> command_text_rows() {
  return {
      // Built from arguments: gone at the redacted tier, wherever they are.
      {"/entities/0/summary", true},
      {"/entities/0/components/0/detail", true},
      {"/entities/0/components/2/detail", true},
      {"/entities/1/display_name", true},
      {"/entities/1/components/0/detail", true},
      {"/recommendations/1/detail", true},
      {"/timeline/0/message", true},
      {"/history/0/entities/0/display_name", true},
      {"/history/0/entities/0/components/0/detail", true},
      {"/never_seen_before/note", true},
      {"/never_seen_before/argument", true},
      {"/never_seen_before/cut", true},
      {"/adapter/components/0/detail", true},
      // Program names, process ids, sentences and titles of plain words stay.
      {"/entities/0/display_name", false},
      {"/entities/0/entity_id", false},
      {"/entities/0/components/0/title", false},
      {"/entities/0/components/0/launched_by", false},
      {"/entities/0/components/0/parent_summary", false},
      {"/entities/0/components/0/user", false},
      {"/entities/0/components/1/detail", false},
      {"/entities/1/components/0/title", false},
      {"/recommendations/0/title", false},
      {"/recommendations/0/detail", false},
      {"/recommendations/1/title", false},
      {"/capabilities/0/detail", false},
      {"/timeline/1/message", false},
      {"/timeline/2/message", false},
      {"/history/0/entities/0/components/0/title", false},
      {"/adapter/components/0/title", false},
  };
}

}  // namespace halvern_model::testing

// The journal as the system log: journal files that systemd-journal-remote builds from
// export-format fixtures (three boots: one ending in a reboot, one cut off, the last
// with a single entry), read through sd-journal; and this machine's own journal.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <filesystem>
#include <string>
#include <vector>

#include "halvern/core/system_log/journal_source.h"
#include "halvern/core/system_log/system_log.h"
#include "halvern/platform/command_runner.h"
#include "halvern/platform/testing/temp_tree.h"
#include "halvern/time/time.h"

namespace halvern_core::system_log {
namespace {

using halvern_diagnostics::DiagnosticsEvent;
using halvern_diagnostics::DiagnosticsLevel;

// These ids have to equal the boot ids stored in the fixture. Passing one as the current boot
// makes the source treat that boot as the running one, whatever this machine's real boot is.
const std::string kSecondBoot = "b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2";
const std::string kThirdBoot = "c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3";
constexpr std::uint64_t kBase = 1'736'935'200'000;  // 2025-01-15 10:00:00 UTC

// The fixture as a journal file in a temporary folder.
class JournalFixture : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test reads a journal that was not
  // built. A missing tool therefore fails the tests instead of skipping them.
  void SetUp() override {
    const auto tool = halvern_platform::find_program(
        "systemd-journal-remote", "/usr/lib/systemd:/lib/systemd:/usr/bin:/bin");
    ASSERT_TRUE(tool) << "systemd-journal-remote is missing (scripts/packages.txt)";
    journal_ = dir_.at("boots.journal");
    halvern_platform::SystemCommandRunner runner;
    // The fixture path is relative to the working directory, so the tests have to start from the
    // folder that holds fixtures/. A result in built only says that the command ran; the exit
    // status is checked separately below.
    auto built = runner.run(
        {.argv = {*tool, "--output=" + journal_,
                  std::filesystem::absolute("fixtures/system_log/boots.export").string()},
         .timeout = std::chrono::seconds(60)});
    ASSERT_TRUE(built) << built.error().message;
    ASSERT_TRUE(built->status.success()) << built->status.text() << ": " << built->stderr_text;
  }

  // Collects everything the source hands over from start onwards. The callback returns true to ask
  // for the next entry.
  std::vector<UnifiedLogEntry> read_all(const std::string& current_boot, std::uint64_t start) {
    JournalSource source({journal_}, current_boot);
    std::vector<UnifiedLogEntry> entries;
    auto read = source.read_entries(start, [&](UnifiedLogEntry e) {
      entries.push_back(std::move(e));
      return true;
    });
    // EXPECT is used because ASSERT returns without a value and does not compile in a function
    // that returns one. Entries read before a failure are still returned.
    EXPECT_TRUE(read) << read.error();
    return entries;
  }

  std::vector<std::string> messages_of(const std::vector<UnifiedLogEntry>& entries) {
    std::vector<std::string> out;
    // An entry without a message gets a placeholder, so it stays visible and the others keep their
    // positions.
    for (const auto& e : entries) out.push_back(e.event_message.value_or("<none>"));
    return out;
  }

  // The journal file lies inside this folder. Each test gets its own fixture object and so builds
  // its own file.
  halvern_platform::testing::TempTree dir_;
  std::string journal_;
};

TEST_F(JournalFixture, OnlyPossibleMarkerSourcesAndThePreviousShutdownInTimeOrder) {
  // Start 0 puts the whole fixture in range, and with the third boot running the entries of all
  // earlier boots are read too.
  const auto entries = read_all(kThirdBoot, 0);
  EXPECT_EQ(messages_of(entries),
            (std::vector<std::string>{
                "Linux version 6.1.0-28-amd64 (debian-kernel@lists.debian.org)",
                "PM: suspend entry (deep)",
                "Entering sleep state 'suspend'...",
                "PM: suspend exit",
                "System returned from sleep state.",
                "Killed /user.slice/user-1000.slice/user@1000.service/app.slice/app-firefox.scope "
                "due to memory pressure for /user.slice/user-1000.slice/user@1000.service being "
                "72.38% > 50.00% for > 20s with reclaim activity",
                "CPU0: Core temperature above threshold, cpu clock throttled (total events = 1)",
                "CPU0: Core temperature/speed normal",
                "Stopping user@1000.service - User Manager for UID 1000...",
                "Reached target reboot.target - System Reboot.",
                "Linux version 6.1.0-28-amd64 (debian-kernel@lists.debian.org)",
                "watchdog: BUG: soft lockup - CPU#2 stuck for 23s! [kworker/2:1:123]",
                "PM: suspend entry (s2idle) \xEF\xBF\xBD",  // a byte that is not UTF-8, replaced
                "Switched profile to 'power-saver'",
                "Started session-3.scope - Session 3 of User ann.",
                // The second boot ended without a word: its cause enters where the third begins.
                "Previous shutdown cause: unclean",
                "Linux version 6.1.0-28-amd64 (debian-kernel@lists.debian.org)",
            }));
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.front().timestamp, "2025-01-15 10:00:00.000100+0000");
  // Index 15 is the shutdown cause, which the source adds itself. Its time is the start of the
  // third boot, 5000 seconds after the base: 1 h 23 min 20 s past 10:00:00.
  EXPECT_EQ(entries[15].timestamp, "2025-01-15 11:23:20.000000+0000");
}

TEST_F(JournalFixture, MarkersAndShutdownCodesPerRunningBoot) {
  struct Case {
    std::string name;
    std::string current_boot;
    std::uint64_t since;
    std::vector<std::string> markers;  // "seconds after base type [level]"
  };
  // A shutdown cause is reported only for the boot named as running: unclean at 5000 for the
  // third, reboot at 4000 for the second, and never both. It also needs that boot's start inside
  // the window, so a window from 4050 has none. An unknown boot gives none either, but ordinary
  // markers are still found.
  const std::vector<Case> cases = {
      {"running the third boot, from the start", kThirdBoot, 0,
       {"60 system-sleep-marker info", "60.5 system-sleep-marker info",
        "3600 system-wake-marker info", "3600.2 system-wake-marker info",
        "3800 system-thermal-marker warn", "3801 system-thermal-marker info",
        "4100 system-panic-marker warn", "4150 system-sleep-marker info",
        "4200 system-power-marker info",
        "5000 system-previous-shutdown-cause info previous-shutdown-cause:unclean"}},
      {"running the second boot: the first ended in a reboot", kSecondBoot, kBase + 3801'000,
       {"4000 system-previous-shutdown-cause info previous-shutdown-cause:reboot",
        "4100 system-panic-marker warn", "4150 system-sleep-marker info",
        "4200 system-power-marker info"}},
      {"the running boot began before the window: no shutdown cause", kSecondBoot,
       kBase + 4050'000, {"4100 system-panic-marker warn", "4150 system-sleep-marker info",
                          "4200 system-power-marker info"}},
      {"a running boot the files do not hold", std::string(32, 'd'), kBase + 4120'000,
       {"4150 system-sleep-marker info", "4200 system-power-marker info"}},
  };
  // Time is pinned 6000 seconds after the base, later than every expected marker, so results do
  // not depend on the day the test runs. The clock is declared before the scope that installs it
  // and therefore outlives it.
  halvern_platform::ManualClock wall;
  wall.set_realtime(std::chrono::milliseconds(kBase + 6000'000));
  halvern_time::ScopedClock use_wall(wall);
  for (const auto& c : cases) {
    // Each case gets a new store, so markers from one case cannot appear in the next.
    halvern_diagnostics::DiagnosticsStore store;
    std::atomic<bool> running{true};
    std::atomic<std::uint64_t> generation{1};
    JournalSource source({journal_}, c.current_boot);
    const auto outcome =
        ingest_recent_system_markers(store, running, generation, 1, c.since, source);
    EXPECT_EQ(outcome.source_error, std::nullopt) << c.name;
    auto events = store.recent(100);
    // The store lists the newest event first, while the expected lists run forward in time.
    std::reverse(events.begin(), events.end());
    std::vector<std::string> markers;
    for (const auto& e : events) {
      // Offsets are shown in seconds with one decimal if there is a rest: 60'500 ms becomes "60.5"
      // and 3'600'000 ms becomes "3600". Anything finer than a tenth is cut.
      const std::uint64_t offset = e.timestamp_millis - kBase;
      std::string line = std::to_string(offset / 1000);
      if (offset % 1000) line += "." + std::to_string(offset % 1000 / 100);
      line += " " + e.event_type + " " + (e.level == DiagnosticsLevel::Warn ? "warn" : "info");
      for (const auto& f : e.fields) {
        // Only the shutdown cause lines are expected to carry a marker key; on any other marker
        // the added text would break the comparison.
        if (f.key == "marker_key") line += " " + f.value;
      }
      markers.push_back(line);
    }
    EXPECT_EQ(markers, c.markers) << c.name;
  }
}

// A named target outranks the general "shutting down." even if that message is newer, as the
// second case shows. The kexec text also contains the word reboot and must still give kexec. With
// neither a target nor the general message, or with no messages, the boot counts as unclean.
TEST(JournalSource, ShutdownCodes) {
  const struct {
    std::vector<std::string> messages;  // newest first
    std::string_view code;
  } cases[] = {
      {{"reached target kexec.target - reboot via kexec.", "shutting down."}, "kexec"},
      {{"shutting down.", "reached target reboot.target - system reboot."}, "reboot"},
      {{"reached target poweroff.target - system power off."}, "poweroff"},
      {{"reached target halt.target - system halt."}, "halt"},
      {{"started foo.", "shutting down."}, "shutdown"},
      {{"started session-3.scope."}, "unclean"},
      {{}, "unclean"},
  };
  for (const auto& c : cases) EXPECT_EQ(shutdown_code_of(c.messages), c.code);
}

TEST(JournalSource, TimestampsInTheLoggedForm) {
  // Input is in microseconds. The seconds part is 30'225 past 10:00:00 on that day, which is 8 h
  // 23 min 45 s, hence 18:23:45. The fraction is padded to six digits, so 5 prints as .000005.
  EXPECT_EQ(format_journal_timestamp(1'736'965'425'123'456), "2025-01-15 18:23:45.123456+0000");
  EXPECT_EQ(format_journal_timestamp(5), "1970-01-01 00:00:00.000005+0000");
  // The two functions have to agree on the format. Going back to milliseconds cuts the last three
  // digits, 456, instead of rounding.
  EXPECT_EQ(parse_log_timestamp_millis(format_journal_timestamp(1'736'965'425'123'456)),
            1'736'965'425'123u);
}

TEST(JournalSource, ThisMachinesJournalReads) {
  // A container may hold no journal at all, and a user outside systemd-journal and adm
  // sees only their own: both read as few or no entries. An error must be a clear text.
  JournalSource journal;
  // One hour back, in milliseconds. Each entry is checked against this bound below.
  const std::uint64_t start = halvern_time::now_millis() - 3'600'000;
  std::uint64_t count = 0;
  auto read = journal.read_entries(start, [&](UnifiedLogEntry e) {
    EXPECT_TRUE(e.timestamp);
    const auto millis = parse_log_timestamp_millis(e.timestamp.value_or(""));
    EXPECT_TRUE(millis && *millis >= start) << e.timestamp.value_or("");
    // Returning false ends the read at entry 5000, which bounds the test on a busy machine.
    return ++count < 5000;
  });
  // Whether a journal can be read depends on the machine, so an error skips the test once its text
  // is known to be non-empty.
  if (!read) {
    EXPECT_FALSE(read.error().empty());
    GTEST_SKIP() << "no journal here: " << read.error();
  }
  std::cout << "entries read from this machine's journal: " << count << "\n";
}

}  // namespace
}  // namespace halvern_core::system_log

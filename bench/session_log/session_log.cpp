// The session's own journal read and the health section's derivation. The journal file
// is built once by systemd-journal-remote from export-format text: 20 000 entries of one
// process in this boot, spread over the last four minutes (inside the six-minute window
// for the whole run), one in ten matching a noise pattern.
#include <benchmark/benchmark.h>
#include <systemd/sd-id128.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "halvern/ui/appstate/app_diagnostics.h"
#include "halvern/ui/diagnostics/health_section.h"
#include "timing_reporter.h"

namespace {

// The benchmark names spell this number out as /20000, so a change here needs the same change in
// BENCHMARK and printRatios.
constexpr int kEntries = 20'000;
// Written into each entry and matched again by both readers. It is only a label in the file, so no
// process with this id has to run.
constexpr pid_t kPid = 4242;

// Gives the id as 32 hex digits. If the boot id cannot be read, a fixed id of the same shape
// serves, since the entries and both readers take it from the same JournalFile field.
std::string bootId() {
  sd_id128_t id{};
  if (sd_id128_get_boot(&id) < 0) return "e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5";
  char text[SD_ID128_STRING_MAX];
  return sd_id128_to_string(id, text);
}

// Owns the temporary folder: the constructor fills it, the destructor removes it. Failing to
// create the folder or convert the text aborts the program, as the journal benchmarks have nothing
// to read without the file.
struct JournalFile {
  std::string folder;
  std::string path;
  // Set by its initializer before the constructor body runs, so it is ready when the entries are
  // written.
  std::string boot = bootId();

  JournalFile() {
    // mkdtemp replaces the X characters in place, which needs a writable array and not a pointer
    // to a literal.
    char pattern[] = "/tmp/halvern-session-log-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    folder = pattern;
    path = folder + "/own.journal";
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    const std::string exportPath = folder + "/own.export";
    std::ofstream out(exportPath);
    for (int i = 0; i < kEntries; ++i) {
      // Times are in microseconds. Entry 0 lies 240 s before now and each next one 12 ms later, so
      // entry 19,999 lands at 239.988 s, 12 ms before now, and none lies in the future.
      const std::int64_t at = now - 240'000'000 + static_cast<std::int64_t>(i) * 12'000;
      out << "__REALTIME_TIMESTAMP=" << at << "\n__MONOTONIC_TIMESTAMP=" << (1'000'000 + i) << "\n_BOOT_ID=" << boot
          << "\n_PID=" << kPid << "\n_TRANSPORT=journal\nSYSLOG_IDENTIFIER=Halvern\n";
      // True for i = 0, 10, ... 19,990, which is 2,000 entries, the count that BM_AnalyzeJournal
      // checks for.
      if (i % 10 == 0) {
        // The second newline leaves a blank line, which ends an entry in the export format. Each
        // branch must write it, or two entries would run together.
        out << "QT_CATEGORY=qt.qpa.input.methods\nMESSAGE=ibus: focus changed\n\n";
      } else if (i % 10 == 5) {
        out << "QT_CATEGORY=qt.qpa.xcb\nMESSAGE=QXcbConnection: XCB error: 3 (BadWindow), sequence: " << i << "\n\n";
      } else {
        // The remaining eight of every ten, 16,000 entries.
        out << "HALVERN_LOG_SUBSYSTEM=org.halvern.Halvern\nHALVERN_LOG_CATEGORY=diag.engine\n"
            << "MESSAGE=snapshot-published Published snapshot " << i << " entities=214 tick_ms=38.4\n\n";
      }
    }
    // Closing flushes the stream. Without it the converter could read a file whose last entries
    // are still in the buffer.
    out.close();
    // The paths hold only the fixed /tmp pattern and the letters and digits mkdtemp puts in, so
    // they go to the shell unquoted.
    const std::string command = "/lib/systemd/systemd-journal-remote --output=" + path + " " + exportPath +
                                " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "systemd-journal-remote failed\n");
      std::abort();
    }
  }
  ~JournalFile() { std::filesystem::remove_all(folder); }
};

// Built on the first call and kept until exit. Both journal benchmarks call it ahead of their
// loops, which keeps the conversion out of the measured time.
const JournalFile& journalFile() {
  static const JournalFile file;
  return file;
}

void BM_AnalyzeJournal(benchmark::State& state) {
  const auto& file = journalFile();
  halvern_ui::JournalLogSource source({file.path}, kPid, file.boot);
  for (auto _ : state) {
    auto summary = halvern_ui::analyzeSessionLog(source, 6);
    // Guards the figure: a summary that is absent or counts other than 2,000 such entries would
    // mean the loop timed different work.
    if (!summary || summary->cursorUiEntries != kEntries / 10) state.SkipWithError("unexpected summary");
    benchmark::DoNotOptimize(summary);
  }
}

// The same matches and window, reading only each entry's MESSAGE.
void BM_BareMessagePass(benchmark::State& state) {
  const auto& file = journalFile();
  for (auto _ : state) {
    // Opening, matching, seeking and closing all happen in each iteration, so the baseline
    // includes the cost of setting up the journal.
    sd_journal* j = nullptr;
    // sd_journal_open_files takes no count and stops at the null pointer.
    const char* paths[] = {file.path.c_str(), nullptr};
    if (sd_journal_open_files(&j, paths, 0) < 0) state.SkipWithError("open");
    const std::string pid = "_PID=" + std::to_string(kPid);
    const std::string boot = "_BOOT_ID=" + file.boot;
    // Matches on different fields combine as AND, so an entry needs both this process id and this
    // boot id.
    sd_journal_add_match(j, pid.data(), pid.size());
    sd_journal_add_match(j, boot.data(), boot.size());
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // 360 s back from the current time, taken anew in each pass. The oldest entry was stamped 240
    // s before the build, so it stays in the window for about 120 s after that.
    sd_journal_seek_realtime_usec(j, static_cast<std::uint64_t>(now - 360'000'000));
    std::size_t bytes = 0;
    // The seek only sets a position; the first sd_journal_next moves onto an entry that can be
    // read.
    while (sd_journal_next(j) > 0) {
      const void* data = nullptr;
      std::size_t length = 0;
      // The length counts the MESSAGE= prefix too. The sum just gives the loop a result that must
      // be computed.
      if (sd_journal_get_data(j, "MESSAGE", &data, &length) >= 0) bytes += length;
    }
    sd_journal_close(j);
    benchmark::DoNotOptimize(bytes);
  }
}

// The inputs look at the events the state keeps; these stand in for them.
const std::vector<halvern_bindings::DiagnosticsEvent>& keptEvents() {
  // Static storage keeps the events alive until exit, so inputs that refer to them stay valid
  // after healthInputs returns.
  static const std::vector<halvern_bindings::DiagnosticsEvent> events = [] {
    std::vector<halvern_bindings::DiagnosticsEvent> out;
    for (int i = 0; i < 500; ++i) {
      halvern_bindings::DiagnosticsEvent e;
      e.id = "diag-" + std::to_string(i);
      e.event_type = "snapshot-published";
      e.message = "Published snapshot with its entities";
      e.fields = {{"entities", "214"}, {"tick_ms", "38.4"}};
      out.push_back(std::move(e));
    }
    return out;
  }();
  return events;
}

halvern_ui::diagnostics::HealthInputs healthInputs() {
  halvern_ui::diagnostics::HealthInputs in;
  // A fixed time instead of the clock gives the same ages in every run: the last error is
  // 3,600,000 ms or one hour old, the log analysis 5,000 ms or five seconds.
  in.nowMillis = 1'700'000'000'000;
  in.overview.error_count = 2;
  in.overview.warn_count = 40;
  in.overview.last_error_millis = in.nowMillis - 3'600'000;
  in.overview.last_error_message = "History write failed";
  in.overview.persisted_path = "/home/user/.local/share/Halvern/diagnostics.ndjson";
  in.events = keptEvents();
  in.recentWarningCount = 12;
  in.lag.engine_tick_millis = 38.5F;
  in.lag.snapshot_to_render_millis = 16.6F;
  in.historySummary = halvern_bindings::HistoryRangeSummary{.store_bytes = 80'000'000, .wal_bytes = 4'000'000,
                                                            .snapshot_count = 5000, .range_count = 900};
  in.historySnapshotCount = 240;
  in.historyLastLoadDurationMillis = 42.5;
  in.sessionLog = halvern_ui::SessionLogSummary{.windowMinutes = 6, .cursorUiEntries = 130};
  in.lastSessionLogAnalysis = halvern_ui::Date(std::chrono::milliseconds(in.nowMillis - 5000));
  in.lastDiagnosticsQuery = in.lastSessionLogAnalysis;
  return in;
}

// Everything the section draws: the five words, the seventeen cards, the rows, the line.
void BM_HealthDerivation(benchmark::State& state) {
  // Built once ahead of the loop, so only the derivation is timed.
  const auto in = healthInputs();
  for (auto _ : state) {
    auto session = halvern_ui::diagnostics::sessionHealthCards(in);
    auto overview = halvern_ui::diagnostics::overviewCards(in);
    auto rows = halvern_ui::diagnostics::persistenceRows(in);
    auto signal = halvern_ui::diagnostics::healthSignal(in);
    benchmark::DoNotOptimize(session.data());
    benchmark::DoNotOptimize(overview.data());
    benchmark::DoNotOptimize(rows.data());
    benchmark::DoNotOptimize(signal.text.data());
  }
}

// The inputs with a copy of the events they look at: what one derivation's inputs were
// before they referred to the state's events.
void BM_CopyHealthInputs(benchmark::State& state) {
  const auto in = healthInputs();
  for (auto _ : state) {
    auto copy = in;
    // Copying the inputs alone leaves the events shared, so this vector is what adds the cost of
    // duplicating all 500.
    std::vector<halvern_bindings::DiagnosticsEvent> events(copy.events.begin(), copy.events.end());
    benchmark::DoNotOptimize(events.data());
  }
}

// The suffix is part of the name, not an argument. printRatios looks results up by this exact
// text, and a name that differs reads as 0 and drops its row.
BENCHMARK(BM_AnalyzeJournal)->Name("BM_AnalyzeJournal/20000")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareMessagePass)->Name("BM_BareMessagePass/20000")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HealthDerivation)->Name("BM_HealthDerivation/500")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyHealthInputs)->Name("BM_CopyHealthInputs/500")->Unit(benchmark::kMicrosecond);

void printRatios(const halvern_bench::Seconds& seconds) {
  // Each row holds the measured benchmark, then its baseline; 6 ms against 2 ms prints as 3.000x.
  const halvern_bench::RatioRow rows[] = {
      {"BM_AnalyzeJournal/20000", "BM_BareMessagePass/20000"},
      {"BM_HealthDerivation/500", "BM_CopyHealthInputs/500"},
  };
  // With the default scale both rows print in milliseconds, so a derivation of 250 us shows as
  // 0.250 ms.
  halvern_bench::print_ratios(seconds, "the journal analysis against a bare MESSAGE pass, the health derivation against a copy of its inputs:", rows);
}

}  // namespace

int main(int argc, char** argv) {
  // Created before any benchmark runs and alive until main returns. It takes argc by reference and
  // can remove Qt's own options before the benchmark library parses the rest.
  QCoreApplication application(argc, argv);
  halvern_bench::TimingReporter reporter(printRatios);
  return halvern_bench::run_benchmarks(argc, argv, reporter);
}

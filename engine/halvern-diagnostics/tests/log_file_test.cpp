// The log file: reload, rewrite, compaction, the writer thread and its failures, all in
// temporary data folders.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <future>
#include <map>
#include <thread>

#include "halvern/diagnostics/diagnostics.h"
#include "log_writer.h"
#include "support/fixtures.h"

namespace halvern_diagnostics {
namespace {

using testing::flush_log;
using testing::log_line;
using testing::logged;
using testing::mode_of;
using testing::numbered_lines;
using testing::read_file;
using testing::read_lines;
using testing::warn_at;
using testing::write_file;

// Drives a DiagnosticsStore against a real log in a temporary folder and checks both sides: what
// the store reports and what the file holds. Most tests seed the file through open(), emit events,
// then wait with flush_log() or close_store() before reading, because a separate writer does the
// appending. Others bypass open() to see a failed open, to call compact_to_last() directly, or to
// hand the store a channel whose receiving end the test controls. The id and data folder tests at
// either end need no store.
class LogFile : public testing::TempDirTest {
 protected:
  std::filesystem::path log_path() const { return root_ / "Halvern" / "diagnostics.ndjson"; }

  // Opens a store on log_path() (the folder created first when `content` is given).
  void open(std::uint64_t capacity, std::uint64_t limit,
            std::optional<std::string> content = std::nullopt) {
    // Without `content` nothing is created here, so the store meets whatever the test left at the
    // path: no folder at all, or the log of an earlier store.
    if (content) {
      std::filesystem::create_directories(log_path().parent_path());
      write_file(log_path(), *content);
    }
    // The result is checked with ASSERT_TRUE, which needs a void function; that is why the store
    // is left in store_ rather than returned.
    auto opened = DiagnosticsStore::with_persistence(capacity, log_path(), limit);
    ASSERT_TRUE(opened) << opened.error();
    store_ = std::move(*opened);
  }
  void TearDown() override {
    // The store is closed before the base class tears down, so the writer has finished its queue
    // by then. Tests that never called open() leave store_ empty, hence the check.
    if (store_) close_store(store_);
    TempDirTest::TearDown();
  }
  DiagnosticsStore& store() { return *store_; }
  std::uint64_t persisted() { return store_->overview().persisted_events; }
  // directory_iterator promises no order, so a test that expects more than one name has to sort
  // the result first.
  std::vector<std::string> folder_entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(log_path().parent_path())) {
      names.push_back(e.path().filename().string());
    }
    return names;
  }

  std::optional<DiagnosticsStore> store_;
};

// Lowers the process's file size limit for one scope, so writes past it fail with EFBIG
// the way a full disk fails them.
class FileSizeLimit {
 public:
  // Going past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. With the signal
  // ignored, the write returns EFBIG instead. The signal stays ignored after the scope; only the
  // limit is put back.
  explicit FileSizeLimit(rlim_t bytes) {
    ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // Starting from the saved values keeps the hard limit as it was. Only the soft limit drops, so
    // the destructor can raise it again without privileges.
    rlimit lowered = saved_;
    lowered.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  // The limit applies to the whole process, not to one thread, so tests keep the object alive just
  // around the call that should fail.
  ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }

 private:
  rlimit saved_{};
};

TEST_F(LogFile, MissingFolderAndFileAreCreatedPrivate) {
  const mode_t saved = ::umask(0);  // the modes must not depend on the caller's mask
  // No content is passed, so the store itself has to create both the folder and the file.
  open(2000, 10000);
  ::umask(saved);
  EXPECT_TRUE(std::filesystem::exists(log_path()));
  EXPECT_EQ(read_file(log_path()), "");
  EXPECT_EQ(mode_of(log_path()), 0600u);
  EXPECT_EQ(mode_of(log_path().parent_path()), 0700u);
  EXPECT_EQ(store().recent(10).size(), 0u);
  EXPECT_EQ(store().next_id(), 1u);
  EXPECT_EQ(persisted(), 0u);
  EXPECT_TRUE(store().has_log_file());

  // Every missing ancestor is private too.
  const auto deep = root_ / "a" / "b" / "diagnostics.ndjson";
  auto other = DiagnosticsStore::with_persistence(10, deep, 10);
  ASSERT_TRUE(other);
  EXPECT_EQ(mode_of(root_ / "a"), 0700u);
  EXPECT_EQ(mode_of(root_ / "a" / "b"), 0700u);
}

// The expected texts are the system's message plus its error number, so they match Linux
// numbering: 21 is EISDIR and 20 is ENOTDIR.
TEST_F(LogFile, OpenFailuresAreReturned) {
  std::filesystem::create_directories(log_path());  // a folder where the log should be
  auto in_place_of_file = DiagnosticsStore::with_persistence(10, log_path(), 100);
  ASSERT_FALSE(in_place_of_file);
  EXPECT_EQ(in_place_of_file.error(), "Is a directory (os error 21)");

  // Here the parent of the log path is a regular file, so the folder can be neither created nor
  // entered.
  write_file(root_ / "plain", "x");
  auto under_a_file = DiagnosticsStore::with_persistence(10, root_ / "plain" / "d.ndjson", 100);
  ASSERT_FALSE(under_a_file);
  EXPECT_EQ(under_a_file.error(), "Not a directory (os error 20)");
}

TEST_F(LogFile, ExistingReadableLogIsNarrowedAndStaysPrivateAcrossCompaction) {
  std::filesystem::create_directories(log_path().parent_path());
  // The mode is widened after writing, so the 0644 does not depend on how write_file creates the
  // file. Compaction replaces the log with a new file, which must end up at 0600 too.
  write_file(log_path(), numbered_lines(1, 13));
  ::chmod(log_path().c_str(), 0644);
  open(1, 10);  // 13 lines > 10 + 2: compacted at reload through a new file
  EXPECT_EQ(mode_of(log_path()), 0600u);
  EXPECT_EQ(read_lines(log_path()).size(), 10u);
}

TEST_F(LogFile, ReloadKeepsNewestEventsAndContinuesIds) {
  std::string text = numbered_lines(1, 3000);
  // The largest id overall sits outside the reloaded window and does not count.
  const auto first_end = text.find('\n') + 1;
  text.replace(0, first_end, log_line(logged(999999, 1)));
  open(2000, 10000, text);

  // Asks for more than the capacity, so the size shows what the ring really holds. recent()
  // returns the newest first.
  const auto ring = store().recent(5000);
  ASSERT_EQ(ring.size(), 2000u);
  EXPECT_EQ(ring.front().id, "diag-3000");
  EXPECT_EQ(ring.back().id, "diag-1001");
  EXPECT_EQ(persisted(), 3000u);
  EXPECT_EQ(store().next_id(), 3001u);
  EXPECT_EQ(read_file(log_path()), text);  // nothing to drop: not rewritten

  store().emit(warn_at(5));
  EXPECT_EQ(store().recent(1).front().id, "diag-3001");
}

TEST_F(LogFile, ReloadDropsBadLinesAndRewritesTheRest) {
  auto first = logged(1, 100);
  auto second = logged(2, 200);
  second.fields.push_back({"path", "/home/u"});
  std::string spaced = log_line(second);
  // Position 1 is just after the opening brace, so the line stays valid JSON with an extra member
  // and extra spaces.
  spaced.insert(1, " \"unknown\": [1, 2], ");  // decodes, but is not in canonical form
  auto debug = logged(3, 300, DiagnosticsLevel::Debug);
  // Of the six lines two survive: the blank one, the broken JSON, the debug event and the one with
  // a stray 0xFF byte are dropped.
  const std::string text = log_line(first) + "\n" + "{not json\n" + log_line(debug) + spaced +
                           "{\"id\":\"diag-9\",\"bad\":\"\xff\"}\n";
  open(10, 100, text);

  // The second event comes back in the form log_line() gives it, without the unknown member:
  // survivors are encoded anew, not copied byte for byte.
  EXPECT_EQ(read_file(log_path()), log_line(first) + log_line(second));
  EXPECT_EQ(persisted(), 2u);
  EXPECT_EQ(store().recent(10).size(), 2u);
  EXPECT_EQ(mode_of(log_path()), 0600u);
  // A single entry also shows that the temporary file of the rewrite is gone.
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"diagnostics.ndjson"});
}

TEST_F(LogFile, LinesThatAreNotUtf8AreSkippedWithoutRewrite) {
  // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is a plain parenthesis and cannot continue it.
  const std::string text =
      log_line(logged(1, 100)) + "{\"message\":\"\xC3\x28\"}\n" + log_line(logged(2, 200));
  open(10, 100, text);
  EXPECT_EQ(read_file(log_path()), text);
  // The count covers decoded events, not physical lines: the file still has three lines, yet 2 is
  // reported.
  EXPECT_EQ(persisted(), 2u);
  EXPECT_EQ(store().recent(10).size(), 2u);
}

TEST_F(LogFile, ReloadCompactsOnlyPastAQuarterOverTheLimit) {
  // The threshold is the limit plus a quarter: 10000 + 2500 = 12500. Exactly that many lines are
  // left alone.
  open(10, 10000, numbered_lines(1, 12500));
  EXPECT_EQ(read_lines(log_path()).size(), 12500u);
  EXPECT_EQ(persisted(), 12500u);
  // Closed first, so the old writer is done with the file before open() overwrites it.
  close_store(store_);

  open(10, 10000, numbered_lines(1, 12501));
  const auto lines = read_lines(log_path());
  ASSERT_EQ(lines.size(), 10000u);
  // One line over the threshold cuts back to the limit itself, not to the threshold. Keeping the
  // newest 10000 of 12501 makes 12501 - 10000 + 1 = 2502 the first id left.
  EXPECT_EQ(lines.front(), compact_json(logged(2502, 1'000'000 + 2502)));
  EXPECT_EQ(persisted(), 10000u);
  EXPECT_EQ(store().next_id(), 12502u);
}

TEST_F(LogFile, AppendPastTheThresholdCompacts) {
  open(10, 10000, numbered_lines(1, 12500));
  store().emit(warn_at(5));
  flush_log(store());
  const auto lines = read_lines(log_path());
  ASSERT_EQ(lines.size(), 10000u);
  EXPECT_EQ(read_event(lines.back())->id, "diag-12501");
  EXPECT_EQ(persisted(), 10000u);
  EXPECT_EQ(store().overview().persistence_error, std::nullopt);
}

TEST_F(LogFile, LineLimitIsRaisedToTheCapacity) {
  // A limit of 100 is below the capacity of 2000, so 2000 is used and the threshold becomes 2000 +
  // 500 = 2500. Without the raise, this file would shrink at once and could no longer fill the
  // ring.
  open(2000, 100, numbered_lines(1, 2500));
  EXPECT_EQ(read_lines(log_path()).size(), 2500u);
  close_store(store_);
  open(2000, 100, numbered_lines(1, 2501));
  EXPECT_EQ(read_lines(log_path()).size(), 2000u);
}

TEST(LogFileIds, IdNumbers) {
  // The prefix is case-sensitive; after it come one optional plus and decimal digits, with leading
  // zeros allowed. The largest 64-bit value is accepted, and one more yields no number instead of
  // wrapping.
  const std::pair<std::string_view, std::optional<std::uint64_t>> cases[] = {
      {"diag-7", 7},
      {"diag-+7", 7},
      {"diag-007", 7},
      {"diag-18446744073709551615", 18446744073709551615u},
      {"diag-", std::nullopt},
      {"diag-+", std::nullopt},
      {"diag-++7", std::nullopt},
      {"diag-7a", std::nullopt},
      {"diag--7", std::nullopt},
      {"diag- 7", std::nullopt},
      {"diag-18446744073709551616", std::nullopt},
      {"DIAG-7", std::nullopt},
      {"7", std::nullopt},
  };
  for (const auto& [id, number] : cases) EXPECT_EQ(diagnostics_id_number(id), number) << id;
}

TEST_F(LogFile, NextIdFromReloadedIds) {
  auto plus = logged(0, 10);
  plus.id = "diag-+41";
  auto odd = logged(0, 20);
  odd.id = "diag-99x";
  // Ids are compared as numbers: diag-+41 counts as 41 and gives 42, while diag-99x has no number
  // and is ignored.
  open(10, 100, log_line(plus) + log_line(odd));
  EXPECT_EQ(store().next_id(), 42u);
  close_store(store_);

  // Adding one to this id would wrap to 0, so the counter stays where it is.
  auto top = logged(0, 10);
  top.id = "diag-18446744073709551615";
  open(10, 100, log_line(top));
  EXPECT_EQ(store().next_id(), 18446744073709551615u);  // held at the largest value
  close_store(store_);

  open(10, 100, log_line(odd));
  EXPECT_EQ(store().next_id(), 1u);
}

TEST_F(LogFile, CoalescingCarriesAcrossARestart) {
  const auto failure = [](std::uint64_t n, std::uint64_t millis) {
    auto e = logged(n, millis, DiagnosticsLevel::Warn, "adapter-refresh-failed");
    e.adapter = "docker";
    return e;
  };
  // Out of order in the file: the later time wins.
  open(10, 100, log_line(failure(1, 5000)) + log_line(failure(2, 1000)));
  const std::string key = "Warn|Engine|adapter-refresh-failed|adapter=docker";
  // Reload rebuilds the coalescing state from the events in the file. Both share one key, and 5000
  // is kept although the line with 1000 comes after it.
  EXPECT_EQ(store().coalescing_state(), (CoalescingMap{{key, CoalescingEntry{5000, 900000}}}));

  // This repeat comes 600000 - 5000 = 595000 ms after the remembered time, less than the entry's
  // 900000, so it adds neither a ring entry nor a line. Its id is cleared so that it arrives as a
  // new event.
  auto third = failure(0, 600000);
  third.id.clear();
  store().emit(third);
  EXPECT_EQ(store().recent(10).size(), 2u);
  flush_log(store());
  EXPECT_EQ(read_lines(log_path()).size(), 2u);
}

TEST_F(LogFile, DeletedFileIsCreatedAgainByTheNextAppend) {
  open(10, 100, numbered_lines(1, 5));
  // The append has to create the path again with private mode. The five old lines are gone from
  // disk, but ids go on from memory, so the new event is diag-6.
  std::filesystem::remove(log_path());
  store().emit(warn_at(5));
  flush_log(store());
  const auto lines = read_lines(log_path());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(read_event(lines[0])->id, "diag-6");
  EXPECT_EQ(mode_of(log_path()), 0600u);
}

TEST_F(LogFile, FailedAppendIsRecordedAndClearedByTheNextSuccess) {
  open(10, 100);
  std::filesystem::remove(log_path());
  // A folder of the same name makes opening for append fail with EISDIR, which works even when the
  // tests run as root, unlike taking away permissions.
  std::filesystem::create_directory(log_path());  // appends now fail
  store().emit(warn_at(5));
  flush_log(store());
  auto overview = store().overview();
  EXPECT_EQ(overview.persistence_error, "Is a directory (os error 21)");
  EXPECT_EQ(overview.persisted_events, 0u);
  // A failed write still leaves the pending count; otherwise the count would never return to zero.
  EXPECT_EQ(store().pending_writes(), 0u);
  EXPECT_EQ(store().recent(5).size(), 1u);  // the ring has it all the same

  std::filesystem::remove(log_path());
  store().emit(warn_at(6));
  flush_log(store());
  overview = store().overview();
  EXPECT_EQ(overview.persistence_error, std::nullopt);
  // Just the second event is counted: the failed one is not retried and lives on in the ring
  // alone.
  EXPECT_EQ(overview.persisted_events, 1u);
}

TEST_F(LogFile, ClearEmptiesTheFileAndRestartsIds) {
  open(10, 100, numbered_lines(1, 3));
  // Not flushed on purpose: this write may still be queued when clear() runs, and it must not turn
  // up in the file afterwards.
  store().emit(warn_at(5));
  ASSERT_TRUE(store().clear());
  EXPECT_TRUE(std::filesystem::exists(log_path()));
  EXPECT_EQ(read_file(log_path()), "");
  EXPECT_EQ(persisted(), 0u);
  EXPECT_EQ(store().pending_writes(), 0u);
  EXPECT_TRUE(store().recent(5).empty());

  store().emit(warn_at(7));
  flush_log(store());
  const auto lines = read_lines(log_path());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(read_event(lines[0])->id, "diag-1");
}

TEST_F(LogFile, OnlySelectedEventsAreWrittenAndQueuedOnesSurviveTheStore) {
  // The ring holds 10 events, so most of the 201 lines checked below have long left memory and can
  // come only from the queue.
  open(10, 1000);
  store().emit(testing::event_at(1, "tick-started"));        // info, not kept
  store().emit(testing::event_at(2, "engine-initialized"));  // info, kept
  for (int i = 0; i < 200; ++i) store().emit(warn_at(10 + i));
  close_store(store_);  // the writer finishes the queue before it ends
  const auto lines = read_lines(log_path());
  // One kept info event plus 200 warnings. The skipped event still used up diag-1, so the lines
  // run from diag-2 to diag-202.
  ASSERT_EQ(lines.size(), 201u);
  EXPECT_EQ(read_event(lines[0])->event_type, "engine-initialized");
  EXPECT_EQ(read_event(lines[200])->id, "diag-202");
}

// ---- Writer gone -------------------------------------------------------------------

TEST_F(LogFile, ClosedChannelTexts) {
  // The receiver is moved into an inner scope and destroyed there, so each send in this test fails
  // at once.
  auto [commands, receiver] = make_channel<PersistCommand>();
  { auto writer_gone = std::move(receiver); }
  auto status = std::make_shared<PersistenceStatus>();
  auto store = DiagnosticsStore::from_opened_log(
      10, OpenedLog{{}, PersistedDiagnostics{commands, log_path(), status, 12, {}}});

  store.emit(warn_at(5));
  EXPECT_EQ(store.recent(5).size(), 1u);
  EXPECT_EQ(store.overview().persistence_error, "sending on a closed channel");
  // The count for the write that could not be sent is taken back, and the query below still
  // answers from the ring instead of waiting for a reply.
  EXPECT_EQ(store.pending_writes(), 0u);
  EXPECT_EQ(store.query({.limit = 5, .include_persisted = true}).size(), 1u);

  const auto cleared = store.clear();
  ASSERT_FALSE(cleared);
  EXPECT_EQ(cleared.error(), "sending on a closed channel");
  EXPECT_TRUE(store.recent(5).empty());  // memory is emptied regardless
  EXPECT_EQ(store.next_id(), 1u);
}

TEST_F(LogFile, WriterThatDropsRepliesGivesTheReceivingText) {
  auto [commands, receiver] = make_channel<PersistCommand>();
  // Here sending works, but the reply channel is destroyed along with the command, so it is the
  // wait for the answer that fails. The loop ends once the last sender is gone.
  std::thread careless([rx = std::move(receiver)]() mutable {
    while (auto command = rx.recv()) {
      // Drops every command, reply channels included.
    }
  });
  {
    // The log and the store both hold senders, so they live in this inner scope and are gone
    // before the join.
    PersistedDiagnostics log{commands, log_path(), std::make_shared<PersistenceStatus>(), 12, {}};
    EXPECT_EQ(log.flush().error(), "receiving on a closed channel");
    auto store = DiagnosticsStore::from_opened_log(10, OpenedLog{{}, log});
    EXPECT_EQ(store.clear().error(), "receiving on a closed channel");
  }
  // Gives up the test's own sender, the last one left. Without this, recv() would keep waiting and
  // join() would never return.
  commands = Sender<PersistCommand>();
  careless.join();
}

// ---- Rewrites through a temporary file ---------------------------------------------

TEST_F(LogFile, InterruptedCompactionLeavesTheOldLog) {
  std::filesystem::create_directories(log_path().parent_path());
  const std::string text = numbered_lines(1, 50);
  write_file(log_path(), text);
  // Makes sure the limit bites: if 50 lines take over 4000 bytes, the 40 newest take over 3200,
  // well past the 2000 allowed below.
  ASSERT_GT(text.size(), 4000u);
  {
    FileSizeLimit limit(2000);  // the new copy cannot be written in full
    const auto kept = compact_to_last(log_path(), 40);
    ASSERT_FALSE(kept);
    EXPECT_EQ(kept.error(), "File too large (os error 27)");
  }
  // The old log is replaced only once the new copy is complete, so a failed copy leaves it byte
  // for byte as it was. The partial copy is removed as well.
  EXPECT_EQ(read_file(log_path()), text);
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"diagnostics.ndjson"});

  const auto kept = compact_to_last(log_path(), 40);
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, 40u);
  // Keeping 40 of 50 lines makes 50 - 40 + 1 = 11 the first one left.
  EXPECT_EQ(read_lines(log_path()).front(), compact_json(logged(11, 1'000'011)));
  EXPECT_EQ(compact_to_last(log_path(), 0), 1u);  // at least one line stays
}

TEST_F(LogFile, InterruptedReloadRewriteLeavesTheOldLog) {
  std::filesystem::create_directories(log_path().parent_path());
  // The broken line is the sole reason to rewrite: 51 lines are far below the compaction threshold
  // for a limit of 100.
  const std::string text = "{not json\n" + numbered_lines(1, 50);
  write_file(log_path(), text);
  // Starts out as an error so that the real result can be assigned inside the limited scope and
  // checked after the limit is lifted.
  std::expected<DiagnosticsStore, std::string> opened = std::unexpected("not run");
  {
    FileSizeLimit limit(2000);
    opened = DiagnosticsStore::with_persistence(10, log_path(), 100);
  }
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "File too large (os error 27)");
  EXPECT_EQ(read_file(log_path()), text);
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"diagnostics.ndjson"});
}

// ---- What may stand in the log's place ---------------------------------------------

// Links (dangling or not), FIFOs and folders in the log's place fail the open at once;
// nothing outside the folder is written, created or narrowed.
TEST_F(LogFile, LinksAndFifosInTheLogsPlaceAreRefusedAtOpen) {
  std::filesystem::create_directories(log_path().parent_path());
  const auto outside = root_ / "outside.ndjson";
  write_file(outside, log_line(logged(1, 100)));
  ::chmod(outside.c_str(), 0644);
  const auto never_created = root_ / "never-created.ndjson";
  const struct {
    const char* what;
    std::function<void()> make;
    // Error 40 is ELOOP on Linux, which open() gives for a link when told not to follow one. A
    // FIFO has no such system error, so its text carries no number.
    std::string error;
  } cases[] = {
      {"link", [&] { std::filesystem::create_symlink(outside, log_path()); },
       "Too many levels of symbolic links (os error 40)"},
      {"dangling link", [&] { std::filesystem::create_symlink(never_created, log_path()); },
       "Too many levels of symbolic links (os error 40)"},
      {"fifo", [&] { ASSERT_EQ(::mkfifo(log_path().c_str(), 0600), 0); }, "not a regular file"},
  };
  for (const auto& c : cases) {
    // Removes the entry itself and never a link's target, so `outside` lasts through all the
    // cases. On the first pass there is nothing to remove, which is not an error.
    std::filesystem::remove(log_path());
    c.make();
    auto opened = DiagnosticsStore::with_persistence(10, log_path(), 100);
    ASSERT_FALSE(opened) << c.what;
    EXPECT_EQ(opened.error(), c.error) << c.what;
  }
  EXPECT_EQ(read_file(outside), log_line(logged(1, 100)));
  // An open that followed the link would have narrowed this file to 0600.
  EXPECT_EQ(mode_of(outside), 0644u);
  EXPECT_FALSE(std::filesystem::exists(never_created));
}

// Swapped in while the store runs: appends fail and say why, the ring goes on, queries
// do not hang, and once the log is a file again appends work again.
TEST_F(LogFile, LinksAndFifosSwappedInLaterFailAppendsWithoutHanging) {
  const auto outside = root_ / "outside.ndjson";
  write_file(outside, "");
  open(10, 100);
  const struct {
    const char* what;
    std::function<void()> make;
    std::string error;
  } cases[] = {
      {"link", [&] { std::filesystem::create_symlink(outside, log_path()); },
       "Too many levels of symbolic links (os error 40)"},
      {"dangling link",
       [&] { std::filesystem::create_symlink(root_ / "never-created", log_path()); },
       "Too many levels of symbolic links (os error 40)"},
      {"fifo", [&] { ASSERT_EQ(::mkfifo(log_path().c_str(), 0600), 0); }, "not a regular file"},
  };
  // Serves both as a distinct time for each event and as the number of events the ring should
  // hold.
  std::uint64_t emitted = 0;
  for (const auto& c : cases) {
    std::filesystem::remove(log_path());
    c.make();
    store().emit(warn_at(10 + emitted++));
    // The query waits for the writer, so the failed append is already recorded when the overview
    // is read; no separate flush is needed.
    const auto found = store().query({.limit = 100, .include_persisted = true});
    EXPECT_EQ(found.size(), emitted) << c.what;
    EXPECT_EQ(store().overview().persistence_error, c.error) << c.what;
  }
  EXPECT_EQ(read_file(outside), "");
  EXPECT_FALSE(std::filesystem::exists(root_ / "never-created"));

  std::filesystem::remove(log_path());
  store().emit(warn_at(100));
  flush_log(store());
  EXPECT_EQ(store().overview().persistence_error, std::nullopt);
  // One line, not four: the events whose appends failed are not written later.
  EXPECT_EQ(read_lines(log_path()).size(), 1u);
}

// A log cut short (inside a character, or just before its line feed) neither swallows
// the next event nor loses an event it still holds whole.
TEST_F(LogFile, ACutLastLineNeverSwallowsTheNextEvent) {
  const std::string first = log_line(logged(1, 100));
  std::string whole = log_line(logged(2, 200));
  whole.pop_back();  // no line feed
  const struct {
    const char* what;
    std::string text;
    std::vector<std::string> ids_after_open;
  } cases[] = {
      {"cut inside a character", first + "{\"id\":\"diag-2\",\"message\":\"caf\xC3",
       {"diag-1"}},
      {"cut mid-line", first + "{\"id\":\"diag-2\",\"mess", {"diag-1"}},
      {"whole event without its line feed", first + whole, {"diag-1", "diag-2"}},
  };
  for (const auto& c : cases) {
    open(10, 100, c.text);
    std::vector<std::string> ids;
    // Each line left in the file must decode, as the result is dereferenced unchecked. The open
    // therefore has to have dropped the cut line, or completed the whole one.
    for (const auto& line : read_lines(log_path())) ids.push_back(read_event(line)->id);
    EXPECT_EQ(ids, c.ids_after_open) << c.what;

    // A write cut short behind the writer's back: the next event still gets its own line.
    write_file(log_path(), read_file(log_path()) + "{\"id\":\"diag-7\",\"message\":\"\xE2\x82");
    store().emit(warn_at(300));
    close_store(store_);
    // Opens what the closed store left behind, with no new content. The cut diag-7 line is dropped
    // and the event at 300 survives on its own line, so the third case gives 2 + 1 = 3 events.
    open(10, 100);
    const auto reloaded = store().recent(10);
    ASSERT_FALSE(reloaded.empty()) << c.what;
    EXPECT_EQ(reloaded.front().timestamp_millis, 300u) << c.what;
    EXPECT_EQ(reloaded.size(), c.ids_after_open.size() + 1) << c.what;
    close_store(store_);
    std::filesystem::remove(log_path());
  }
}

TEST_F(LogFile, LeftoversOfACrashedRewriteAreRemovedAtOpen) {
  std::filesystem::create_directories(log_path().parent_path());
  const auto folder = log_path().parent_path();
  // The first two names have six letters or digits after ".tmp-" and are removed. The third has
  // only four, so it is treated as someone else's file and stays.
  for (const char* name : {"diagnostics.ndjson.tmp-Ab3xY9", "diagnostics.ndjson.tmp-000000",
                           "diagnostics.ndjson.tmp-mine", "notes.txt"}) {
    write_file(folder / name, "x");
  }
  open(10, 100, numbered_lines(1, 3));
  auto names = folder_entries();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"diagnostics.ndjson", "diagnostics.ndjson.tmp-mine",
                                             "notes.txt"}));
  EXPECT_EQ(persisted(), 3u);
}

// A query waits for the writer without the store's lock: emits go on meanwhile.
TEST_F(LogFile, AQueryWaitingForTheWriterDoesNotBlockEmits) {
  auto [commands, receiver] = make_channel<PersistCommand>();
  std::promise<void> flush_seen;
  std::promise<void> release;
  // A shared future can be copied into the writer's lambda, while the test keeps the promise that
  // releases it.
  auto released = release.get_future().share();
  std::thread slow_writer([rx = std::move(receiver), &flush_seen, released]() mutable {
    bool first = true;
    while (auto command = rx.recv()) {
      // Other commands, such as appends, are taken and dropped without an answer; only a flush has
      // someone waiting for a reply.
      if (auto* flush = std::get_if<PersistFlush>(&*command)) {
        // Only the first flush is held up. Setting flush_seen a second time would throw.
        if (first) {
          first = false;
          flush_seen.set_value();
          released.wait();  // a writer held up, say by a slow disk
        }
        flush->reply.send(PersistReply{});
      }
    }
  });
  {
    auto store = DiagnosticsStore::from_opened_log(
        10, OpenedLog{{}, PersistedDiagnostics{commands, log_path(),
                                               std::make_shared<PersistenceStatus>(), 12, {}}});
    // Leaves the store as the only holder of a sender, so the writer's loop ends when the store
    // goes out of scope and the join below can finish.
    commands = Sender<PersistCommand>();
    store.emit(warn_at(1));
    auto query = std::async(std::launch::async, [&] {
      return store.query({.limit = 10, .include_persisted = true}).size();
    });
    // From here on the query is known to be waiting for its reply, so the next emit really does
    // overlap with the wait.
    flush_seen.get_future().wait();
    auto emit = std::async(std::launch::async, [&] { store.emit(warn_at(2)); });
    // Generous: only a store that holds its lock across the wait misses it.
    EXPECT_EQ(emit.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // Must be reached even if the check above fails, which is why that is an EXPECT. An early
    // return would leave the writer waiting, and the futures from std::async block in their
    // destructors until their calls end.
    release.set_value();
    emit.wait();
    // At least one, not exactly: the second event may or may not have arrived before the query
    // read the ring.
    EXPECT_GE(query.get(), 1u);
    EXPECT_EQ(store.recent(10).size(), 2u);
  }
  slow_writer.join();
}

TEST(DataFolder, ResolutionOrder) {
  using Env = std::map<std::string, std::string, std::less<>>;
  // The returned function owns its copy of the map, so it stays valid after the temporary passed
  // in is gone.
  const auto lookup = [](Env env) -> EnvironmentLookup {
    return [env = std::move(env)](std::string_view name) -> std::optional<std::string> {
      const auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
  };
  // An absolute XDG_DATA_HOME wins over HOME, and a relative one is passed over. With neither
  // variable set, the folder is relative to the current directory.
  const struct {
    Env env;
    std::string folder;
  } cases[] = {
      {{{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/home/u"}}, "/x/data/Halvern"},
      {{{"XDG_DATA_HOME", "relative"}, {"HOME", "/home/u"}}, "/home/u/.local/share/Halvern"},
      {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.local/share/Halvern"},
      {{{"HOME", "/home/u"}}, "/home/u/.local/share/Halvern"},
      {{{"HOME", ""}}, "./Halvern"},
      {{}, "./Halvern"},
  };
  for (const auto& c : cases) EXPECT_EQ(data_folder(lookup(c.env)).string(), c.folder);
  EXPECT_EQ(default_log_path(lookup({{"XDG_DATA_HOME", "/d"}})).string(),
            "/d/Halvern/diagnostics.ndjson");
}

}  // namespace
}  // namespace halvern_diagnostics

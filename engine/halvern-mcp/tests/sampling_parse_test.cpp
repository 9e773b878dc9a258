// The call-graph text: the parser on the tool's own form, the stack rules, and the
// sampler's rendering read back through the same parser.
#include <gtest/gtest.h>

#include "halvern/mcp/reports/process/sampling/sampling.h"
#include "halvern/mcp/reports/process/sampling/stack_sampler.h"

namespace halvern_mcp::reports::process::sampling {
namespace {

using Frames = std::vector<std::string>;

// The tool's report shape: a preamble, the graph with branch marks, the next section.
constexpr std::string_view kToolText =
    "Analysis of sampling Editor (pid 412) every 1 millisecond\r\n"
    "    99 Thread_1: looks like a header before the graph\n"
    "Call graph:\n"
    "    + 5 orphan_frame  (in Editor) + 12 [0x1]\n"
    "    2400 Thread_7001   DispatchQueue_1: com.apple.main-thread  (serial)\n"
    "    + 2400 start  (in dyld) + 1903 [0x18a]\n"
    "    +   2400 main  (in Editor) + 40 [0x100]\n"
    "    +     2400 -[NSApplication run]  (in AppKit) + 476 [0x18c]\n"
    "    +       1800 CFRunLoopRunSpecific  (in CoreFoundation) + 588 [0x18b]\n"
    "    +       ! 1800 mach_msg2_trap  (in libsystem_kernel.dylib) + 8 [0x18d]\n"
    "\n"
    "    +       600 CVDisplayLink::runIOThread()  (in CoreVideo) + 200 [0x19]\n"
    "    310 Thread_7002: com.example.worker  (serial)  (serial)\n"
    "    + 310 thread_start  (in libsystem_pthread.dylib) + 8 [0x1]\n"
    "    + 310 _pthread_start  (in libsystem_pthread.dylib) + 136 [0x1]\n"
    "    310 Thread_7003: queue (custom)\n"
    "    + 310 poll_sockets  (in Editor)\n"
    "    +12 Thread_7004\n"
    "    + 12 timer_fire  (in Editor)\n"
    "    +   \n"
    "    ! \n"
    "Total number in stack (recursive counted multiple times):\n"
    "    500 Thread_9: after the graph\n";

TEST(SamplingParse, ReadsTheToolsCallGraph) {
  const auto threads = parse_sample_threads(kToolText);
  ASSERT_EQ(threads.size(), 4u);

  EXPECT_EQ(threads[0].thread_label, "Thread_7001   DispatchQueue_1: com.apple.main-thread  (serial)");
  EXPECT_EQ(threads[0].queue_label, "com.apple.main-thread");
  EXPECT_EQ(threads[0].sample_count, 2400u);
  // start and mach_msg are left out; the blank line inside the graph does not end it.
  EXPECT_EQ(threads[0].top_frames,
            (Frames{"main", "-[NSApplication run]", "CFRunLoopRunSpecific", "CVDisplayLink::runIOThread()"}));
  EXPECT_EQ(threads[0].classification, "display-link");

  EXPECT_EQ(threads[1].queue_label, "com.example.worker");  // every serial suffix goes
  EXPECT_TRUE(threads[1].top_frames.empty());
  EXPECT_EQ(threads[1].classification, "idle");

  EXPECT_EQ(threads[2].queue_label, "queue (custom)");  // other suffixes stay
  EXPECT_EQ(threads[2].classification, "io");

  EXPECT_EQ(threads[3].thread_label, "Thread_7004");
  EXPECT_EQ(threads[3].queue_label, std::nullopt);
  EXPECT_EQ(threads[3].sample_count, 12u);
  EXPECT_EQ(threads[3].top_frames, (Frames{"timer_fire"}));
  EXPECT_EQ(threads[3].classification, "timer");
}

TEST(SamplingParse, TextWithoutAGraphOrHeadersHasNoThreads) {
  EXPECT_TRUE(parse_sample_threads("").empty());
  EXPECT_TRUE(parse_sample_threads("    10 Thread_1: main\n    + 10 work  (in a)\n").empty());
  // Counts that are no u32 make frame lines, and frames need a thread first.
  EXPECT_TRUE(parse_sample_threads("Call graph:\n    4294967296 Thread_1: x\n    ++1 Thread_2\n").empty());
  const auto empty_queue = parse_sample_threads("Call graph:\n    3 Thread_5:   (serial)");
  ASSERT_EQ(empty_queue.size(), 1u);
  EXPECT_EQ(empty_queue[0].queue_label, "");  // present, though empty
}

TEST(SamplingStacks, KeepsSixFramesAndTheFirstMatchingClass) {
  const Frames seven{"a", "b", "c", "d", "e", "f", "g"};
  EXPECT_EQ(sampled_stack_report(7, "Thread_1", std::nullopt, seven).top_frames, (Frames{"a", "b", "c", "d", "e", "f"}));

  struct Case {
    Frames frames;
    std::string_view classification;
  };
  const Case cases[] = {
      {{}, "idle"},
      {{"clone3", "start_thread", "__clone", "mach_msg_trap", "kevent64"}, "idle"},
      {{"CVDisplayLink", "TimerFire", "recv"}, "display-link"},
      {{"work", "_dispatch_source_invoke", "NSRunLoop"}, "timer"},
      {{"-[NSRunLoop runMode:]", "sendto"}, "runloop-timer"},
      {{"Poll_Loop"}, "io"},
      {{"SocketRead"}, "io"},
      {{"compute", "hash"}, "cpu-work"},
      // Only the first six survivors are classified: the seventh's "recv" is not seen.
      {{"a", "b", "start", "c", "d", "e", "f", "recv"}, "cpu-work"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sampled_stack_report(1, "Thread_1", std::nullopt, c.frames).classification, c.classification)
        << ::testing::PrintToString(c.frames);
  }
}

TEST(SamplingStacks, RanksStablyAndSummarises) {
  std::vector<SampledStackReport> stacks;
  for (const auto& [label, count] : std::vector<std::pair<std::string, std::uint32_t>>{
           {"Thread_1", 5}, {"Thread_2", 9}, {"Thread_3", 5}, {"Thread_4", 9}}) {
    stacks.push_back(sampled_stack_report(count, label, std::nullopt, {"work"}));
  }
  const auto ranked = rank_stacks(stacks, 3);
  ASSERT_EQ(ranked.size(), 3u);
  EXPECT_EQ(ranked[0].thread_label, "Thread_2");
  EXPECT_EQ(ranked[1].thread_label, "Thread_4");
  EXPECT_EQ(ranked[2].thread_label, "Thread_1");
  EXPECT_EQ(rank_stacks(stacks, 0).size(), 1u);
  EXPECT_EQ(stacks_summary(ranked), "Top sampled thread Thread_2 accounted for 9 samples and is classified as cpu-work.");
  EXPECT_EQ(stacks_summary({}), "No non-empty sampled stacks were captured.");
}

TEST(SamplingWaits, NamesGlibcBlocksInAsWaits) {
  for (const std::string_view name :
       {"futex_wait", "__futex_abstimed_wait_common64", "__GI___futex_abstimed_wait_cancelable64", "__nanosleep",
        "__GI___clock_nanosleep", "__clock_nanosleep_time64", "pthread_cond_wait@@GLIBC_2.3.2",
        "pthread_cond_timedwait", "__sigtimedwait", "sigwait", "pause", "__wait4", "waitid", "epoll_wait",
        "__GI_epoll_pwait", "__poll", "__GI___poll", "ppoll", "__select", "pselect", "__libc_pause"}) {
    EXPECT_TRUE(wait_frame(name)) << name;
  }
  for (const std::string_view name : {"read", "__libc_recv", "poll_events", "select_best", "spin_work", "0x7f00",
                                      "g_main_context_poll", "pauser"}) {
    EXPECT_FALSE(wait_frame(name)) << name;
  }
}

TEST(SamplingRender, RenderedTreesReadBackThroughTheParser) {
  const std::vector<SampledFrame> frames{{"clone3", "libc.so.6"},      {"start_thread", "libc.so.6"},
                                         {"worker_main", "app"},        {"Thread_42: impostor", "app"},
                                         {"hash(int, char)", "app"},    {"__libc_recv", "libc.so.6"},
                                         {"bad\nname\xff", "weird lib"}};
  ThreadSamples busy;
  busy.tid = 101;
  busy.name = "cpu\tpool";
  busy.sample_count = 4;
  const std::uint32_t hashing[] = {0, 1, 2, 4};
  const std::uint32_t receiving[] = {0, 1, 2, 5};
  const std::uint32_t impostor[] = {3};
  busy.tree.add(receiving);
  busy.tree.add(hashing);
  busy.tree.add(hashing);
  busy.tree.add(impostor);
  ThreadSamples waiting;
  waiting.tid = 102;
  waiting.name = "sleeper";
  waiting.sample_count = 9;  // every sample a wait: no frames
  ThreadSamples odd;
  odd.tid = 103;
  odd.name = "";
  odd.sample_count = 1;
  const std::uint32_t weird[] = {6};
  odd.tree.add(weird);
  const std::vector<ThreadSamples> threads{std::move(busy), std::move(waiting), std::move(odd)};

  const std::string text = render_call_graph(77, "app", std::chrono::milliseconds(10), threads, frames);
  EXPECT_NE(text.find("    4 Thread_101: cpu?pool\n    + 3 clone3  (in libc.so.6)\n    +   3 start_thread  (in libc.so.6)\n"
                      "    +     3 worker_main  (in app)\n    +       2 hash(int, char)  (in app)\n"
                      "    +       1 __libc_recv  (in libc.so.6)\n    + 1 Thread_42: impostor  (in app)\n"),
            std::string::npos)
      << text;

  const auto parsed = parse_sample_threads(text);
  ASSERT_EQ(parsed.size(), 3u);
  EXPECT_EQ(parsed[0].thread_label, "Thread_101: cpu?pool");
  EXPECT_EQ(parsed[0].queue_label, "cpu?pool");
  EXPECT_EQ(parsed[0].sample_count, 4u);
  EXPECT_EQ(parsed[0].top_frames, (Frames{"worker_main", "hash(int, char)", "__libc_recv", "Thread_42: impostor"}));
  EXPECT_EQ(parsed[0].classification, "io");
  EXPECT_EQ(parsed[1].thread_label, "Thread_102: sleeper");
  EXPECT_EQ(parsed[1].sample_count, 9u);
  EXPECT_EQ(parsed[1].classification, "idle");
  EXPECT_EQ(parsed[2].queue_label, "");
  ASSERT_EQ(parsed[2].top_frames.size(), 1u);
  EXPECT_EQ(parsed[2].top_frames[0], "bad?name\xef\xbf\xbd");
}

}  // namespace
}  // namespace halvern_mcp::reports::process::sampling

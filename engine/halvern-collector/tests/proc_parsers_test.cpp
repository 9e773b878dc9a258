/*
 * Feeds literal procfs and sysfs text to the parsers for processes, memory and network counters,
 * mostly without touching a file. The process tests cover stat, status, io and the command line,
 * then the step that combines their results to restore a cut process name. Two kinds of bad input
 * are told apart: a stat or io text that lacks a required part is rejected as a whole, while a
 * missing status or meminfo line only leaves its own value absent. Reading host memory and zram
 * pools is the one place that needs a temporary tree.
 */
#include <gtest/gtest.h>

#include "halvern/collector/readers/memory.h"
#include "halvern/collector/readers/network.h"
#include "halvern/collector/readers/processes.h"
#include "halvern/platform/testing/temp_tree.h"

namespace halvern_collector::readers {
namespace {

// A real line from a Debian 12 machine (pid 1234, a shell).
constexpr const char* kBashStat =
    "1234 (bash) S 1200 1234 1234 34816 1300 4194560 2456 9821 0 3 12 7 31 9 20 0 1 0 "
    "873456 9023488 1342 18446744073709551615 94228 94229 140736 0 0 0 65536 3686404 "
    "1266761467 1 0 0 17 3 0 0 0 0 0 94230 94231 94232 140737 140738 140739 140740 0\n";

TEST(ProcPidStat, ReadsTheNumberedFields) {
  const auto stat = parse_proc_pid_stat(kBashStat);
  ASSERT_TRUE(stat);
  // The fields are picked by position: 34816, the terminal number between session and tpgid, is
  // skipped, and policy is field 41, far behind rss at 24.
  EXPECT_EQ(*stat, (ProcPidStat{.comm = "bash",
                                .state = 'S',
                                .ppid = 1200,
                                .pgrp = 1234,
                                .session = 1234,
                                .tpgid = 1300,
                                .flags = 4194560,
                                .utime = 12,
                                .stime = 7,
                                .num_threads = 1,
                                .starttime = 873456,
                                .rss_pages = 1342,
                                .nice = 0,
                                .policy = 0u}));
  // The flags 4194560 are 4194304 + 256, which does not include the kernel thread bit 2097152.
  EXPECT_FALSE(stat->is_kernel_thread());
}

// A process can choose its own comm, so the name may contain parentheses, blanks or text shaped
// like fields. Only the last ")" reliably ends it: cutting "x) S 1 2 3 (y" at the first would give
// the name "x" and state S instead of R.
TEST(ProcPidStat, CommIsCutAtTheLastParenthesis) {
  const struct {
    const char* why;
    const char* comm;
  } cases[] = {
      {"spaces", "Web Content"},
      {"a closing parenthesis and a field-like tail", "x) S 1 2 3 (y"},
      {"empty", ""},
      {"bytes that are not UTF-8", "caf\xE9"},
  };
  for (const auto& c : cases) {
    // The line stops at field 25, so it also shows that policy may be missing without the line
    // being rejected.
    const std::string line = std::string("77 (") + c.comm +
                             ") R 1 77 77 0 -1 4194304 1 0 0 0 5 6 0 0 20 0 3 0 999 0 10 0\n";
    const auto stat = parse_proc_pid_stat(line);
    ASSERT_TRUE(stat) << c.why;
    EXPECT_EQ(stat->comm, c.comm) << c.why;
    EXPECT_EQ(stat->state, 'R') << c.why;
    EXPECT_EQ(stat->starttime, 999u) << c.why;
    EXPECT_EQ(stat->num_threads, 3u) << c.why;
  }
}

TEST(ProcPidStat, GarbledLinesGiveNothing) {
  const struct {
    const char* why;
    const char* text;
  } cases[] = {
      {"empty", ""},
      {"no parentheses", "12 bash S 1 12 12 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 5 0 1"},
      {"cut before rss (24)", "12 (bash) S 1 12 12 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 5 0"},
      {"a letter where utime is", "12 (bash) S 1 12 12 0 -1 0 0 0 0 0 x 0 0 0 20 0 1 0 5 0 1"},
      {"a state of two letters", "12 (bash) SS 1 12 12 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 5 0 1"},
  };
  // One bad field rejects the whole line. Since fields are found by position, a partly read line
  // could put values in the wrong place.
  for (const auto& c : cases) EXPECT_EQ(parse_proc_pid_stat(c.text), std::nullopt) << c.why;
}

TEST(ProcPidStat, KernelThreadsCarryPfKthread) {
  // The flags 2129984 are 2097152 + 32832, so the PF_KTHREAD bit is set among others and has to be
  // masked out.
  const auto stat =
      parse_proc_pid_stat("2 (kthreadd) S 0 0 0 0 -1 2129984 0 0 0 0 0 3 0 0 20 0 1 0 2 0 0 0\n");
  ASSERT_TRUE(stat);
  EXPECT_TRUE(stat->is_kernel_thread());
  // Parent 0 is a real value, as kthreadd has no parent process.
  EXPECT_EQ(stat->ppid, 0u);
}

TEST(ProcPidStatus, ReadsUserMemoryThreadsAndSwitches) {
  const auto status = parse_proc_pid_status(
      "Name:\tsleep\nUmask:\t0022\nState:\tS (sleeping)\nUid:\t1000\t0\t0\t0\n"
      "Gid:\t1000\t1000\t1000\t1000\nVmRSS:\t     900 kB\nRssAnon:\t      88 kB\n"
      "RssFile:\t     812 kB\nRssShmem:\t       4 kB\nVmSwap:\t      16 kB\nThreads:\t3\n"
      "voluntary_ctxt_switches:\t41\nnonvoluntary_ctxt_switches:\t2\n");
  EXPECT_EQ(status.real_uid, 1000u);  // the real id, not the effective 0
  EXPECT_EQ(status.threads, 3u);
  EXPECT_EQ(status.voluntary_ctxt_switches, 41u);
  // RssAnon, RssShmem and VmSwap add up to 108 kB, or 110592 bytes. The 812 kB of RssFile stay
  // out, as those pages are backed by files.
  EXPECT_EQ(status.footprint_bytes(), (88u + 4u + 16u) * 1024u);
  EXPECT_EQ(status.vm_rss_bytes, 900u * 1024u);
}

TEST(ProcPidStatus, MissingLinesStayAbsent) {
  // A zombie prints no memory lines; an old kernel has no RssAnon.
  const auto zombie = parse_proc_pid_status(
      "Name:\tdefunct\nState:\tZ (zombie)\nUid:\t0\t0\t0\t0\nThreads:\t1\n"
      "voluntary_ctxt_switches:\t3\n");
  // Uid 0 is root and must be told apart from an absent line.
  EXPECT_EQ(zombie.real_uid, 0u);
  EXPECT_EQ(zombie.footprint_bytes(), std::nullopt);
  const auto no_swap_line = parse_proc_pid_status("RssAnon:\t10 kB\n");
  // RssAnon is what a footprint needs; missing RssShmem and VmSwap lines count as zero.
  EXPECT_EQ(no_swap_line.footprint_bytes(), 10u * 1024u);
  // A unit other than kB is refused, since scaling it by 1024 would give a wrong size.
  EXPECT_EQ(parse_proc_pid_status("RssAnon:\t10 MB\n").rss_anon_bytes, std::nullopt);
  EXPECT_EQ(parse_voluntary_ctxt_switches("Name:\tx\nvoluntary_ctxt_switches:\t7\n"), 7u);
  // The shorter key is the tail of "nonvoluntary_ctxt_switches", so it must be matched from the
  // start of a line; a plain substring search would return 7.
  EXPECT_EQ(parse_voluntary_ctxt_switches("Name:\tx\nnonvoluntary_ctxt_switches:\t7\n"),
            std::nullopt);
}

TEST(ProcPidIo, StorageBytesOnly) {
  // rchar and wchar also count bytes served from the page cache, so only read_bytes and
  // write_bytes tell what reached storage.
  EXPECT_EQ(parse_proc_pid_io("rchar: 900\nwchar: 800\nsyscr: 5\nsyscw: 4\nread_bytes: 4096\n"
                              "write_bytes: 8192\ncancelled_write_bytes: 0\n"),
            (ProcPidIo{4096, 8192}));
  // Half a pair gives nothing, so a missing write count cannot pass for zero writes.
  EXPECT_EQ(parse_proc_pid_io("rchar: 900\nread_bytes: 4096\n"), std::nullopt);
  EXPECT_EQ(parse_proc_pid_io(""), std::nullopt);
}

TEST(Cmdline, SplitsAtNulBytes) {
  using V = std::vector<std::string>;
  // The length is explicit because a string_view made from a literal stops at the first NUL: 5 + 1
  // + 2 + 1 = 9. The literal is split in two because "\030" would be read as a single octal
  // escape.
  EXPECT_EQ(split_cmdline(std::string_view("sleep\0"
                                           "30\0",
                                           9)),
            (V{"sleep", "30"}));
  // An empty argument in the middle is kept, so later positions do not shift, while the final NUL
  // ends the last argument and does not add another.
  EXPECT_EQ(split_cmdline(std::string_view("a\0\0b\0", 5)), (V{"a", "", "b"}));
  EXPECT_EQ(split_cmdline("postgres: writer"), (V{"postgres: writer"}));  // rewritten title
  EXPECT_EQ(split_cmdline(""), V{});                                      // zombie
}

TEST(ExecutablePath, DropsTheDeletedMark) {
  EXPECT_EQ(strip_deleted_suffix("/usr/bin/vim (deleted)"), "/usr/bin/vim");
  EXPECT_EQ(strip_deleted_suffix("/usr/bin/vim"), "/usr/bin/vim");
  // The mark counts only at the very end of the path; elsewhere it is part of the file name.
  EXPECT_EQ(strip_deleted_suffix("/opt/x (deleted) y"), "/opt/x (deleted) y");
}

// The kernel keeps at most 15 bytes of comm, so a name of that length may have been cut. The
// executable's base name is tried first, then argument 0, and a candidate counts only if it
// continues comm: "ollama_llama_se" grows to "ollama_llama_server". At 7 bytes "python3" is
// complete and stays, although the executable is python3.11.
TEST(ProcessName, RecoversNamesTheKernelCut) {
  using V = std::vector<std::string>;
  using P = std::optional<std::string>;
  const struct {
    const char* why;
    const char* comm;
    P exe;
    V args;
    const char* name;
  } cases[] = {
      {"cut, from the executable", "ollama_llama_se", "/usr/lib/ollama/ollama_llama_server", V{"x"},
       "ollama_llama_server"},
      {"cut, executable unreadable: from argument 0", "ollama_llama_se", std::nullopt,
       V{"/usr/lib/ollama/ollama_llama_server", "--port", "1"}, "ollama_llama_server"},
      {"cut, title rewritten with spaces", "gnome-shell-cal", std::nullopt,
       V{"/usr/libexec/gnome-shell-calendar-server --replace"}, "gnome-shell-calendar-server"},
      {"cut, but neither candidate continues it", "kworker-ish-nam", "/usr/bin/other", V{"other"},
       "kworker-ish-nam"},
      {"short comm is never replaced", "python3", "/usr/bin/python3.11", V{"python3", "app.py"},
       "python3"},
      {"no executable, no arguments", "abcdefghijklmno", std::nullopt, V{}, "abcdefghijklmno"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(full_process_name(c.comm, c.exe, c.args), c.name) << c.why;
  }
}

TEST(Meminfo, ReadsTheLinesInBytes) {
  // Zswapped follows Zswap with a different figure, so keys must match in full and not just by
  // prefix.
  const Meminfo info = parse_meminfo(
      "MemTotal:        8000000 kB\nMemFree:          100000 kB\nMemAvailable:    6000000 kB\n"
      "SwapTotal:       2000000 kB\nSwapFree:        1500000 kB\nZswap:             30000 kB\n"
      "Zswapped:          90000 kB\n");
  // In order: total, available, swap total, swap free, zswap. 8000000 * 1024 does not fit in 32
  // bits, hence the ull.
  EXPECT_EQ(info, (Meminfo{8000000ull * 1024, 6000000ull * 1024, 2000000ull * 1024,
                           1500000ull * 1024, 30000ull * 1024}));
  EXPECT_EQ(parse_meminfo("MemTotal: 5 kB\n").zswap, std::nullopt);
}

TEST(HostMemory, AddsZswapAndEveryZramPool) {
  halvern_platform::testing::TempTree tree;
  tree.write("proc/meminfo",
             "MemTotal: 1000 kB\nMemAvailable: 400 kB\nSwapTotal: 100 kB\nSwapFree: 30 kB\n"
             "Zswap: 2 kB\n");
  // The third column, 24576, is the memory the pool really occupies. The first two, original and
  // compressed data size, leave out the allocator's overhead.
  tree.write("sys/block/zram0/mm_stat",
             "  65536    20480    24576        0    24576    0    0    0\n");
  tree.write("sys/block/zram1/mm_stat", "1 2 garbage\n");  // unreadable pool counts 0
  tree.write("sys/block/vda/size", "100\n");
  // Used memory is total minus available, 1000 - 400 = 600 kB. The last figure adds zswap's 2 kB,
  // which is 2048 bytes, to zram0's 24576.
  EXPECT_EQ(read_host_memory(halvern_platform::FileReader(tree.path())),
            (HostMemory{1000 * 1024, 600 * 1024, 100 * 1024, 30 * 1024, 2048 + 24576}));
  EXPECT_EQ(parse_zram_mm_stat_used("1 2"), std::nullopt);

  halvern_platform::testing::TempTree empty;
  // With no meminfo and no block devices the result is the default record, not a failure.
  EXPECT_EQ(read_host_memory(halvern_platform::FileReader(empty.path())), HostMemory{});
}

TEST(ProcNetDev, ReadsReceiveAndTransmitBytes) {
  // Transmitted bytes are the ninth number after the colon. The two header lines are skipped,
  // "eth0:1234" shows that no blank need follow the colon, and "bad" is dropped because it has
  // only three numbers.
  const auto interfaces = parse_proc_net_dev(
      "Inter-|   Receive                                                |  Transmit\n"
      " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs "
      "drop fifo colls carrier compressed\n"
      "    lo: 18446744073709551615     100    0    0    0     0          0         0  7000  "
      "100    0    0    0     0       0          0\n"
      "  eth0:1234 10 0 0 0 0 0 0 5678 9 0 0 0 0 0 0\n"
      "  bad: 1 2 3\n");
  ASSERT_EQ(interfaces.size(), 2u);
  // The received count is 2^64 - 1, the largest the type holds; a signed or 32-bit conversion
  // would lose it.
  EXPECT_EQ(interfaces[0], (InterfaceCounters{"lo", UINT64_MAX, 7000}));  // 64-bit counters
  EXPECT_EQ(interfaces[1], (InterfaceCounters{"eth0", 1234, 5678}));
}

TEST(HardwareAddress, LowerCaseHexOrEmptyWhenZero) {
  // Each byte takes two digits, so 0x0C becomes "0c" and 0x00 becomes "00".
  EXPECT_EQ(format_hardware_address({0x52, 0x54, 0x00, 0xAB, 0x0C, 0xFF}), "52:54:00:ab:0c:ff");
  EXPECT_EQ(format_hardware_address({0, 0, 0, 0, 0, 0}), "");
  EXPECT_EQ(format_hardware_address({}), "");
}

}  // namespace
}  // namespace halvern_collector::readers

// Receive throughput of the device link from the virtual recorder over USB/IP on loopback.
//
//   link_receive_bench [--size-mib N] [--rate MBPS] [--full-speed] [--out PATH] [--in-process]
//
// Without --rate the recorder is unthrottled and the link must reach 300 MB/s; with --rate R it
// must stay within 2% of R while using under 5% of one core. The recorder runs as its own
// process (tavi-recorder), so this process's CPU time is the link's and the driver's alone;
// --in-process serves it from a thread of this process instead. A counting allocator checks
// that the block loop allocates nothing: the allocations of the receiving thread during a
// receive of one clip and during the large receive must be the same.

#include <signal.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "allocation_count.h"
#include "recorder_link.h"
#include "recorder_process.h"
#include "temp_dir.h"
#include "test_files.h"
#include "usb_target.h"
#include "virtual_recorder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& tv) {
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

int Run(const std::vector<std::string>& args) {
  std::string command;
  for (const auto& a : args) command += "'" + a + "' ";
  return std::system(command.c_str());
}

struct Receive {
  int m_result = 1;
  std::uint64_t m_bytes = 0;
  double m_seconds = 0;
  double m_threadCpu = 0;
  double m_processCpu = 0;
  std::uint64_t m_allocations = 0;
};

Receive ReceiveOne(CRecorderLink& link, const CatalogueEntry& entry, const std::string& out) {
  Receive r;
  const double cpu0 = ThreadCpuSeconds();
  const double pcpu0 = ProcessCpuSeconds();
  const auto t0 = Clock::now();
  ThreadAllocationCount allocations;
  // On this thread, so that the allocation count and the thread clock see the link's work.
  r.m_result = link.CRecorderFiles::ReceiveFile(out, entry.m_size / 2, entry.m_title);
  r.m_allocations = allocations.Stop();
  r.m_seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  r.m_threadCpu = ThreadCpuSeconds() - cpu0;
  r.m_processCpu = ProcessCpuSeconds() - pcpu0;
  r.m_bytes = static_cast<std::uint64_t>(link.Done());
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t size_mib = 1024;
  double rate = 0;
  bool full_speed = false;
  std::string out_path;
  bool in_process_recorder = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--size-mib" && i + 1 < argc) {
      size_mib = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--rate" && i + 1 < argc) {
      rate = std::strtod(argv[++i], nullptr);
    } else if (arg == "--full-speed") {
      full_speed = true;
    } else if (arg == "--in-process") {
      in_process_recorder = true;
    } else if (arg == "--out" && i + 1 < argc) {
      out_path = argv[++i];
    } else {
      std::fprintf(
          stderr,
          "usage: %s [--size-mib N] [--rate MBPS] [--full-speed] [--out PATH] [--in-process]\n",
          argv[0]);
      return 2;
    }
  }
  if (rate > 0 && size_mib == 1024) size_mib = 350;  // about ten seconds at 35 MB/s

  const TempDir dir("link_bench");
  const std::string big = dir.File("big.ts");
  if (!WriteRepeatedClip(TAVI_LINK_CLIP, big, size_mib << 20)) {
    std::fprintf(stderr, "cannot make the stream from %s\n", TAVI_LINK_CLIP);
    return 2;
  }
  const std::string store = dir.File("disk");
  std::unique_ptr<sim::VirtualRecorder> in_process;
  std::unique_ptr<simtest::RecorderProcess> child;
  int port = -1;
  const std::string disk_size =
      std::to_string(((size_mib << 20) * 3 + (1ull << 30)) / 1000000) + "M";
  if (in_process_recorder) {
    sim::RecorderConfig config;
    config.m_storeDir = store;
    config.m_fullSpeed = full_speed;
    config.m_rateMbPerS = rate;
    config.m_diskSize = (size_mib << 20) * 3 + (1ull << 30);
    in_process = std::make_unique<sim::VirtualRecorder>(config);
    std::string error;
    sim::ImportOptions small_clip;
    small_clip.m_path = TAVI_LINK_CLIP;
    small_clip.m_titleUtf8 = "small";
    sim::ImportOptions large;
    large.m_path = big;
    large.m_titleUtf8 = "large";
    if (!in_process->Import(small_clip, &error) || !in_process->Import(large, &error)) {
      std::fprintf(stderr, "import: %s\n", error.c_str());
      return 2;
    }
    port = in_process->Start(&error);
    if (port < 0) {
      std::fprintf(stderr, "recorder: %s\n", error.c_str());
      return 2;
    }
  } else {
    if (Run({TAVI_RECORDER_PROGRAM, "import", "--store", store, TAVI_LINK_CLIP, "--title", "small",
             "--disk-size", disk_size}) != 0 ||
        Run({TAVI_RECORDER_PROGRAM, "import", "--store", store, big, "--title", "large",
             "--disk-size", disk_size}) != 0) {
      std::fprintf(stderr, "tavi-recorder import failed\n");
      return 2;
    }
    std::vector<std::string> options;
    if (rate > 0) options = {"--rate", std::to_string(rate)};
    if (full_speed) options.push_back("--full-speed");
    child = std::make_unique<simtest::RecorderProcess>(store, options);
    port = child->Port();
  }
  fs::remove(big);
  UseUsbIpServer(port);

  auto stop_child = [&] {
    if (child) child->Kill(SIGTERM);
  };
  CRecorderLink link;
  // Connects, trying again for a while.
  bool connected = false;
  for (int attempt = 0; attempt < 100 && !connected; ++attempt) {
    connected = !link.Open();
    if (!connected) usleep(50000);
  }
  if (!connected) {
    std::fprintf(stderr, "connect: %s", link.ErrorText().c_str());
    stop_child();
    return 2;
  }
  CatalogueEntry table[200];
  const int count = link.ReadCatalogue(table, 200);
  const CatalogueEntry* small_entry = nullptr;
  const CatalogueEntry* large_entry = nullptr;
  for (int i = 0; i < count && i < 200; ++i) {
    if (table[i].m_title == "small") small_entry = &table[i];
    if (table[i].m_title == "large") large_entry = &table[i];
  }
  if (small_entry == nullptr || large_entry == nullptr) {
    std::fprintf(stderr, "catalogue: %d entries, recordings missing\n", count);
    stop_child();
    return 2;
  }
  if (out_path.empty()) out_path = dir.File("received.m2t");

  const Receive warm = ReceiveOne(link, *small_entry, out_path);
  const Receive run = ReceiveOne(link, *large_entry, out_path);
  link.Disconnect();
  if (in_process) in_process->Stop();
  stop_child();
  if (warm.m_result != 0 || run.m_result != 0) {
    std::fprintf(stderr, "receive failed: %s", link.ErrorText().c_str());
    return 1;
  }

  // The two fixed pauses of a receive (200 ms before the header, 100 ms after it) are part of
  // every call; the block loop's rate is the data over the rest.
  const double loop_seconds = std::max(run.m_seconds - 0.3, 1e-6);
  const double mb = static_cast<double>(run.m_bytes) / 1e6;
  const double call_rate = mb / run.m_seconds;
  const double loop_rate = mb / loop_seconds;
  const double core_share = run.m_threadCpu / run.m_seconds;
  const std::uint64_t blocks = (run.m_bytes + 96255) / 96256;
  std::printf("received %.1f MB in %.3f s (%llu blocks, %s speed)\n", mb, run.m_seconds,
              static_cast<unsigned long long>(blocks), full_speed ? "full" : "high");
  std::printf("rate: %.1f MB/s for the call, %.1f MB/s for the block loop\n", call_rate, loop_rate);
  const double process_share = run.m_processCpu / run.m_seconds;
  std::printf("cpu: receiving thread %.1f%% of a core, this process %.1f%%%s\n", 100 * core_share,
              100 * process_share, in_process ? " (recorder included)" : " (link and driver)");
  std::printf("allocations on the receiving thread: %llu for one clip, %llu for %llu blocks\n",
              static_cast<unsigned long long>(warm.m_allocations),
              static_cast<unsigned long long>(run.m_allocations),
              static_cast<unsigned long long>(blocks));

  bool ok = run.m_allocations <= warm.m_allocations;
  std::printf("%s: no allocation inside the block loop\n", ok ? "PASS" : "FAIL");
  if (rate > 0) {
    const bool on_rate = std::abs(loop_rate - rate) <= 0.02 * rate;
    // With the recorder in its own process, this process is the link and its driver.
    const bool light = (in_process ? core_share : process_share) < 0.05;
    std::printf("%s: within 2%% of %.1f MB/s (%.2f%% off)\n", on_rate ? "PASS" : "FAIL", rate,
                100 * (loop_rate - rate) / rate);
    std::printf("%s: under 5%% of one core\n", light ? "PASS" : "FAIL");
    ok = ok && on_rate && light;
  } else {
    const bool fast = call_rate >= 300;
    std::printf("%s: at least 300 MB/s\n", fast ? "PASS" : "FAIL");
    ok = ok && fast;
  }
  return ok ? 0 : 1;
}

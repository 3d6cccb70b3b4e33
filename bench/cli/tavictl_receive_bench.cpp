// tavictl receive of a 1 GiB recording from a tavi-recorder process, against the device link
// alone receiving the same recording from the same recorder in the same run.
//
//   tavictl_receive_bench [--size-mib N] [--runs N]
//
// Targets: at --rate 35 the program reaches at least 99% of the link's rate; unthrottled it
// reaches at least 500 MB/s with a peak resident memory of at most 20 MB. A rate is the
// recording's bytes over the whole time: the link's ReceiveFile call, the program's run from
// start to exit (connecting, reading the catalogue, checking and renaming the file included).

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "recorder_link.h"
#include "recorder_process.h"
#include "tavictl_process.h"
#include "temp_dir.h"
#include "test_files.h"
#include "usbdriver/usb_driver_testing.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kRateTarget = 0.99;
constexpr double kUnthrottledTarget = 500;  // MB/s
constexpr double kMemoryTargetBytes = 20e6;

struct Measure {
  double m_seconds = 0;
  std::uint64_t m_bytes = 0;
  long m_maxRssKib = 0;
  double Rate() const { return m_seconds > 0 ? static_cast<double>(m_bytes) / 1e6 / m_seconds : 0; }
};

// The link alone: connect (not timed), receive the recording on this thread, disconnect.
bool ReceiveWithLink(int port, const std::string& out, Measure& m) {
  setenv("TAVI_USBIP_SERVERS", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
  setenv("TAVI_USB_BACKENDS", "usbip", 1);
  usbdriver::UseConfiguredBackends();
  CRecorderLink link;
  bool connected = false;
  for (int attempt = 0; attempt < 200 && !connected; ++attempt) {
    connected = !link.Open();
    if (!connected) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!connected) {
    std::fprintf(stderr, "link: %s", link.ErrorText().c_str());
    return false;
  }
  CatalogueEntry entry;
  if (link.ReadCatalogue(&entry, 1) != 1) return false;
  // Neither side pays for removing the other's file.
  fs::remove(out);
  const auto t0 = Clock::now();
  const int result = link.CRecorderFiles::ReceiveFile(out, entry.m_size / 2, entry.m_title);
  m.m_seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  m.m_bytes = static_cast<std::uint64_t>(link.Done());
  link.Disconnect();
  // The server offers the device again once it has seen this client go.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  return result == 0;
}

bool ReceiveWithTavictl(int port, const std::string& out, std::uint64_t bytes, Measure& m) {
  fs::remove(out);
  const auto t0 = Clock::now();
  clitest::Child child(TAVICTL_EXE, {"--server", "127.0.0.1:" + std::to_string(port), "-q",
                                     "receive", "large", out, "--overwrite"});
  const clitest::RunResult r = child.Wait(std::chrono::minutes(5));
  m.m_seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  m.m_bytes = bytes;
  m.m_maxRssKib = r.m_maxRssKib;
  if (r.m_exitCode != 0) std::fprintf(stderr, "tavictl: %s", r.m_err.c_str());
  return r.m_exitCode == 0;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t size_mib = 1024;
  int runs = 3;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--size-mib" && i + 1 < argc) {
      size_mib = std::strtoull(argv[++i], nullptr, 10);
    } else if (a == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: %s [--size-mib N] [--runs N]\n", argv[0]);
      return 2;
    }
  }
  const TempDir dir("tavictl-bench");
  const fs::path stream = dir.Path() / "large.ts";
  if (!WriteRepeatedClip(TAVI_CLI_CLIP, stream, size_mib << 20)) {
    std::fprintf(stderr, "cannot write %s\n", stream.c_str());
    return 2;
  }
  const std::string store = dir.File("disk");
  const clitest::RunResult imported = clitest::Run(
      TAVI_RECORDER_EXE, {"import", "--store", store, stream.string(), "--title", "large",
                          "--disk-size", std::to_string((size_mib + 1024) * 3) + "M"});
  fs::remove(stream);
  if (imported.m_exitCode != 0) {
    std::fprintf(stderr, "import: %s", imported.m_err.c_str());
    return 2;
  }
  const std::string out = dir.File("received.m2t");
  bool ok = true;

  // At 35 MB/s: two receives each, in the order link, tavictl, tavictl, link, so that what the
  // system carries over from one receive to the next falls on both alike.
  {
    simtest::RecorderProcess recorder(store, {"--rate", "35"});
    Measure link[2], program[2];
    if (!ReceiveWithLink(recorder.Port(), out, link[0]) ||
        !ReceiveWithTavictl(recorder.Port(), out, link[0].m_bytes, program[0]) ||
        !ReceiveWithTavictl(recorder.Port(), out, link[0].m_bytes, program[1]) ||
        !ReceiveWithLink(recorder.Port(), out, link[1])) {
      return 1;
    }
    const double link_seconds = (link[0].m_seconds + link[1].m_seconds) / 2;
    const double program_seconds = (program[0].m_seconds + program[1].m_seconds) / 2;
    const double share = link_seconds / program_seconds;
    const double mb = static_cast<double>(link[0].m_bytes) / 1e6;
    std::printf(
        "--rate 35: link %.2f MB/s (%.2f s, %.2f s), tavictl %.2f MB/s (%.2f s, %.2f s) "
        "= %.2f%%\n",
        mb / link_seconds, link[0].m_seconds, link[1].m_seconds, mb / program_seconds,
        program[0].m_seconds, program[1].m_seconds, 100 * share);
    std::printf("%s: tavictl at least %.0f%% of the link's rate\n",
                share >= kRateTarget ? "PASS" : "FAIL", 100 * kRateTarget);
    ok = ok && share >= kRateTarget;
  }

  // Unthrottled: the two take turns, the median of each is compared.
  {
    simtest::RecorderProcess recorder(store, {});
    std::vector<double> link_rates, program_rates;
    long max_rss = 0;
    for (int run = 0; run < runs; ++run) {
      Measure link, program;
      if (!ReceiveWithLink(recorder.Port(), out, link) ||
          !ReceiveWithTavictl(recorder.Port(), out, link.m_bytes, program)) {
        return 1;
      }
      link_rates.push_back(link.Rate());
      program_rates.push_back(program.Rate());
      max_rss = std::max(max_rss, program.m_maxRssKib);
      std::printf("unthrottled run %d: link %.1f MB/s, tavictl %.1f MB/s, %ld KiB peak\n", run + 1,
                  link.Rate(), program.Rate(), program.m_maxRssKib);
    }
    const double program_rate = Median(program_rates);
    std::printf("unthrottled median: link %.1f MB/s, tavictl %.1f MB/s (%.1f%% of the link)\n",
                Median(link_rates), program_rate, 100 * program_rate / Median(link_rates));
    std::printf("%s: tavictl at least %.0f MB/s\n",
                program_rate >= kUnthrottledTarget ? "PASS" : "FAIL", kUnthrottledTarget);
    const double peak = static_cast<double>(max_rss) * 1024;
    std::printf("%s: tavictl peak memory %.1f MB, at most %.0f MB\n",
                peak <= kMemoryTargetBytes ? "PASS" : "FAIL", peak / 1e6, kMemoryTargetBytes / 1e6);
    ok = ok && program_rate >= kUnthrottledTarget && peak <= kMemoryTargetBytes;
  }
  return ok ? 0 : 1;
}

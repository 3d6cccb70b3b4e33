// A receive of a large recording (1 GiB unless told) through the transfer dialog (offscreen)
// from a tavi-recorder process at a limited rate, against the device link alone receiving the
// same recording from the same recorder in the same run; then the same receive with the .mpg
// written while the recording arrives.
//
//   tavi-transfer-bench [--size-mib N] [--rate MB_PER_S]
//
// Targets: the dialog reaches at least 99% of the link's rate; with conversion the .mpg file is
// complete within 1 s of the last block and this process (dialog, link, converter) uses less
// than 10% of one core; the window's 10 ms timer never waits more than 50 ms meanwhile. The
// recorder runs as its own process, so this process's CPU time is the controller's alone.

#include <sys/resource.h>

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "catalogue_entry.h"
#include "recorder_link.h"
#include "recorder_process.h"
#include "tavictl_process.h"
#include "temp_dir.h"
#include "test_files.h"
#include "transfer_dlg.h"
#include "usb_target.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kRateTarget = 0.99;
constexpr double kMpgLagTarget = 1.0;  // seconds after the last block
constexpr double kCpuTarget = 0.10;    // of one core
constexpr double kGapTarget = 0.050;   // seconds

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Round {
  double m_seconds = 0;     // from the dialog's start to its end (the link: the receive call)
  double m_mpgLag = 0;      // from the worker's end to the dialog's end (the converter's tail)
  double m_cpuShare = 0;    // this process's CPU time over the round's time
  double m_longestGap = 0;  // of the 10 ms timer
  bool m_ok = false;
};

// The link alone, receiving on this thread.
Round ReceiveWithLink(CRecorderLink& link, const CatalogueEntry& entry, const std::string& out) {
  Round round;
  fs::remove(out);
  const auto start = Clock::now();
  round.m_ok = link.CRecorderFiles::ReceiveFile(out, entry.m_size / 2, entry.m_title) == 0;
  round.m_seconds = Since(start);
  return round;
}

// The transfer dialog, closing by itself after the file; a 10 ms timer beside it watches the
// window's responsiveness and when the worker ends.
Round ReceiveWithDialog(CRecorderLink& link, CatalogueEntry* catalogue, int count,
                        const std::string& out, bool convert) {
  Round round;
  fs::remove(out);
  fs::remove(fs::path(out).replace_extension(".mpg"));
  const CatalogueEntry& entry = catalogue[0];
  CTransferDlg dialog;
  dialog.SetDirection(TransferDirection::kReceive);
  dialog.SetLink(&link);
  dialog.SetNewerProtocol(link.IsVersionAtLeast(3, 11));
  dialog.SetAutoClose(true);
  dialog.SetCatalogue(catalogue, count);
  dialog.SetItems({TransferItem{entry.m_title,
                                QString::fromStdString(out),
                                entry.m_size / 2,
                                entry.m_duration,
                                convert ? 1 : 0,
                                {}}});
  QTimer tick;
  tick.setInterval(10);
  tick.setTimerType(Qt::PreciseTimer);
  auto last = Clock::now();
  bool seen_running = false;
  Clock::time_point worker_end{};
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const auto now = Clock::now();
    round.m_longestGap =
        std::max(round.m_longestGap, std::chrono::duration<double>(now - last).count());
    last = now;
    if (link.WorkerResult() == -1) {
      seen_running = true;
    } else if (seen_running && worker_end == Clock::time_point{}) {
      worker_end = now;
    }
  });
  const double cpu_before = CpuSeconds();
  const auto start = Clock::now();
  last = start;
  tick.start();
  const int result = dialog.exec();
  const auto end = Clock::now();
  tick.stop();
  round.m_seconds = std::chrono::duration<double>(end - start).count();
  round.m_cpuShare = (CpuSeconds() - cpu_before) / round.m_seconds;
  round.m_mpgLag = worker_end == Clock::time_point{}
                       ? 0
                       : std::chrono::duration<double>(end - worker_end).count();
  round.m_ok =
      result == QDialog::Accepted && dialog.Failed().empty() && dialog.Succeeded().size() == 1;
  if (!round.m_ok && !dialog.Failed().empty()) {
    std::fprintf(stderr, "dialog: %s\n", dialog.Failed()[0].m_failure.toStdString().c_str());
  }
  return round;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t size_mib = 1024;
  std::string rate = "35";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--size-mib" && i + 1 < argc) {
      size_mib = std::strtoull(argv[++i], nullptr, 10);
    } else if (a == "--rate" && i + 1 < argc) {
      rate = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--size-mib N] [--rate MB_PER_S]\n", argv[0]);
      return 2;
    }
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);

  // The recording: the clip repeated up to the size, on a disk of the recorder's own.
  const TempDir dir("tavi-transfer-bench");
  const fs::path stream = dir.Path() / "large.ts";
  if (!WriteRepeatedClip(TAVI_TRANSFER_CLIP, stream, size_mib << 20)) {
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
  simtest::RecorderProcess recorder(store, {"--rate", rate});
  if (recorder.Port() <= 0) {
    std::fprintf(stderr, "the recorder did not start\n");
    return 2;
  }
  UseUsbIpServer(recorder.Port());
  CRecorderLink link;
  bool connected = false;
  for (int attempt = 0; attempt < 200 && !connected; ++attempt) {
    connected = !link.Open();
    if (!connected) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::vector<CatalogueEntry> catalogue(kCatalogueCapacity);
  const int count = connected ? link.ReadCatalogue(catalogue.data(), catalogue.size()) : -1;
  if (count != 1) {
    std::fprintf(stderr, "no recording to receive: %s\n", link.ErrorText().c_str());
    return 2;
  }
  const double mb = static_cast<double>(catalogue[0].m_size) * 512 / 1e6;
  const std::string out = dir.File("received.m2t");

  // Link, dialog, dialog with conversion, link: what the system carries over from one receive
  // to the next falls on both sides alike.
  const Round link_first = ReceiveWithLink(link, catalogue[0], out);
  const Round plain = ReceiveWithDialog(link, catalogue.data(), count, out, false);
  const Round converting = ReceiveWithDialog(link, catalogue.data(), count, out, true);
  const Round link_last = ReceiveWithLink(link, catalogue[0], out);
  link.Disconnect();
  if (!link_first.m_ok || !plain.m_ok || !converting.m_ok || !link_last.m_ok) {
    std::fprintf(stderr, "a receive failed\n");
    return 1;
  }
  const double link_seconds = (link_first.m_seconds + link_last.m_seconds) / 2;
  const double share = link_seconds / plain.m_seconds;
  const double gap = std::max(plain.m_longestGap, converting.m_longestGap);
  std::printf(
      "--rate %s, %.0f MB: link %.2f MB/s (%.2f s, %.2f s), dialog %.2f MB/s (%.2f s) "
      "= %.2f%%\n",
      rate.c_str(), mb, mb / link_seconds, link_first.m_seconds, link_last.m_seconds,
      mb / plain.m_seconds, plain.m_seconds, 100 * share);
  std::printf(
      "with conversion: %.2f MB/s (%.2f s), .mpg complete %.3f s after the last block, "
      "CPU %.1f%% of one core\n",
      mb / converting.m_seconds, converting.m_seconds, converting.m_mpgLag,
      100 * converting.m_cpuShare);
  std::printf("longest gap of the 10 ms timer: %.1f ms (without conversion %.1f ms)\n", 1000 * gap,
              1000 * plain.m_longestGap);
  const bool rate_ok = share >= kRateTarget;
  const bool lag_ok = converting.m_mpgLag <= kMpgLagTarget;
  const bool cpu_ok = converting.m_cpuShare < kCpuTarget;
  const bool gap_ok = gap <= kGapTarget;
  std::printf("%s: the dialog at least %.0f%% of the link's rate\n", rate_ok ? "PASS" : "FAIL",
              100 * kRateTarget);
  std::printf("%s: the .mpg complete within %.0f s of the last block\n", lag_ok ? "PASS" : "FAIL",
              kMpgLagTarget);
  std::printf("%s: CPU below %.0f%% of one core while converting\n", cpu_ok ? "PASS" : "FAIL",
              100 * kCpuTarget);
  std::printf("%s: the 10 ms timer never waits more than %.0f ms\n", gap_ok ? "PASS" : "FAIL",
              1000 * kGapTarget);
  return rate_ok && lag_ok && cpu_ok && gap_ok ? 0 : 1;
}

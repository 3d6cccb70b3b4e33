// A multi-file receive of 20 recordings from a virtual recorder whose bulk rate is limited, through
// the window as the user runs it (the receive window with every recording ticked, "受信開始", the
// transfer progress dialog), against the link alone receiving the same recordings one after the
// other in the same run. Reports both times and the program's peak and current resident memory
// when the first and when the last item starts. Started by bench/app/multi-receive-bench.
//
//   tavi-multireceive-bench CLIP RATE_MB_PER_S [COUNT]

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "main_frame.h"
#include "multi_receive_dlg.h"
#include "qt_test_support.h"
#include "recorder_link.h"
#include "resource_ids.h"
#include "tavi_ctrl_app.h"
#include "tavi_ctrl_doc.h"
#include "temp_dir.h"
#include "usb_target.h"
#include "virtual_recorder.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A field of /proc/self/status in KiB ("VmHWM", "VmRSS").
long StatusKib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) {
      return std::atol(line.c_str() + prefix.size());
    }
  }
  return -1;
}

// Files in `folder` that have started (exist), of the `count` expected names.
int Started(const std::vector<QString>& paths) {
  int started = 0;
  for (const QString& path : paths) {
    started += QFileInfo::exists(path) ? 1 : 0;
  }
  return started;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: tavi-multireceive-bench CLIP RATE_MB_PER_S [COUNT]\n");
    return 2;
  }
  QApplication application(argc, argv);
  const std::string clip = argv[1];
  const double rate = std::atof(argv[2]);
  const int count = argc > 3 ? std::max(1, std::atoi(argv[3])) : 20;

  TempDir dir("tavi-multireceive-bench");
  sim::RecorderConfig config;
  config.m_storeDir = dir.File("store");
  config.m_rateMbPerS = rate;
  sim::VirtualRecorder recorder(config);
  std::string error;
  for (int i = 0; i < count; ++i) {
    sim::ImportOptions import;
    import.m_path = clip;
    char title[32];
    std::snprintf(title, sizeof title, "01ch bench %02d", i);
    import.m_titleUtf8 = title;
    import.m_recordedAt = 1200000000u + static_cast<std::uint32_t>(i) * 3600u;
    if (!recorder.Import(import, &error)) {
      std::fprintf(stderr, "import: %s\n", error.c_str());
      return 1;
    }
  }
  const int port = recorder.Start(&error);
  if (port <= 0) {
    std::fprintf(stderr, "recorder: %s\n", error.c_str());
    return 1;
  }
  UseUsbIpServer(port);

  CTaviCtrlApp app;
  if (!StartToolApp(app)) {
    return 1;
  }
  CTaviCtrlDoc* doc = app.Document();
  app.MainFrame()->Commands().Execute(res::kConnect);
  if (!doc->IsConnected() || doc->GetCount() != count) {
    std::fprintf(stderr, "could not connect\n");
    return 1;
  }
  const QString link_folder = QString::fromStdString(dir.File("link"));
  const QString window_folder = QString::fromStdString(dir.File("window"));
  QDir().mkpath(link_folder);
  QDir().mkpath(window_folder);
  doc->Settings().m_curDir = window_folder;
  doc->Settings().m_convert = 0;
  doc->Settings().m_autoClose = 1;

  // The link alone: the same recordings one after the other.
  std::uint64_t bytes = 0;
  auto start = Clock::now();
  for (int i = 0; i < doc->GetCount(); ++i) {
    const CatalogueEntry& entry = *doc->Record(i);
    bytes += std::uint64_t{entry.m_size} * 512;
    const std::string path = (link_folder + QStringLiteral("/%1.m2t").arg(i)).toStdString();
    if (doc->Link().ReceiveFile(path, entry.m_size / 2, entry.m_title) != 0) {
      std::fprintf(stderr, "the link did not start: %s\n", doc->Link().ErrorText().c_str());
      return 1;
    }
    doc->Link().WaitForWorker();
    if (doc->Link().WorkerResult() != 0) {
      std::fprintf(stderr, "the link's receive failed: %s\n", doc->Link().ErrorText().c_str());
      return 1;
    }
  }
  const double link_seconds = Since(start);

  // The window: every recording ticked, then "受信開始".
  doc->StartMultiReceive();
  auto* window = static_cast<CMultiReceiveDlg*>(doc->MultiReceiveWindow());
  if (window == nullptr) {
    return 1;
  }
  doc->MultiSelectAll();
  const std::vector<TransferItem> items = window->BuildItems();
  if (static_cast<int>(items.size()) != count) {
    std::fprintf(stderr, "the window lists %zu recordings\n", items.size());
    return 1;
  }
  std::vector<QString> paths;
  for (const TransferItem& item : items) {
    paths.push_back(item.m_localPath);
  }
  long first_hwm = -1;
  long first_rss = -1;
  long last_hwm = -1;
  long last_rss = -1;
  QTimer sampler;
  sampler.setInterval(20);
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    const int started = Started(paths);
    if (started >= 1 && first_hwm < 0) {
      first_hwm = StatusKib("VmHWM");
      first_rss = StatusKib("VmRSS");
    }
    if (started >= count && last_hwm < 0) {
      last_hwm = StatusKib("VmHWM");
      last_rss = StatusKib("VmRSS");
    }
  });
  sampler.start();
  start = Clock::now();
  window->accept();  // returns when the transfer progress dialog has closed by itself
  const double window_seconds = Since(start);
  sampler.stop();
  // Each file the window received holds the bytes the link alone received.
  int complete = 0;
  for (int i = 0; i < count; ++i) {
    QFile mine(paths[static_cast<std::size_t>(i)]);
    QFile link(link_folder + QStringLiteral("/%1.m2t").arg(i));
    if (!mine.open(QIODevice::ReadOnly) || !link.open(QIODevice::ReadOnly) ||
        mine.size() != link.size() || mine.size() == 0) {
      continue;
    }
    bool same = true;
    while (same && !link.atEnd()) {
      same = mine.read(1 << 20) == link.read(1 << 20);
    }
    complete += same ? 1 : 0;
  }
  app.MainFrame()->close();
  app.Shutdown();
  recorder.Stop();
  std::printf(
      "recordings %d\ncomplete %d\nmebibytes %.1f\nbytes_at_rate_seconds %.3f\nlink_seconds %.3f\n"
      "window_seconds %.3f\nfirst_item_peak_rss_kib %ld\nfirst_item_rss_kib %ld\n"
      "last_item_peak_rss_kib %ld\nlast_item_rss_kib %ld\n",
      count, complete, static_cast<double>(bytes) / 1048576.0,
      static_cast<double>(bytes) / (rate * 1e6), link_seconds, window_seconds, first_hwm, first_rss,
      last_hwm, last_rss);
  return 0;
}

// Opens the recording editor on a recording with 120 markers on a virtual recorder whose bulk
// rate is limited, and reports: how long until every marker has its picture, against the time
// the 120 pieces of 1 MiB take at that rate and against the link alone fetching them; the
// longest gap between ticks of a 10 ms timer of the window meanwhile; and how long an edit
// started while the worker fetches waits for it (from the click on "ﾏｰｶｰ 全削除" until the
// recorder takes the marker table). Started by bench/app/editor-bench.
//
//   tavi-editor-bench CLIP RATE_MB_PER_S [ROUNDS]

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "catalogue_entry.h"
#include "marker_bar.h"
#include "record_edit_dlg.h"
#include "recorder_link.h"
#include "temp_dir.h"
#include "usb_target.h"
#include "virtual_recorder.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kMarkers = 120;
constexpr std::size_t kPiece = 1048576;

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool WriteMarkers(CRecorderLink& link, const std::string& title) {
  std::uint32_t words[kMarkerWords];
  std::fill(std::begin(words), std::end(words), 0xFFFFFFFFu);
  words[0] = kMarkers;
  words[1] = words[2] = words[4] = words[5] = words[6] = 0;
  for (int i = 0; i < kMarkers; ++i) {
    words[7 + i] = SecondsToRecorderUnits(static_cast<std::uint32_t>(i));
  }
  const MarkerBlock block = MarkerBlock::FromWords(words);
  return link.WriteMarkers(title, block.m_bytes.data(), kMarkerBlockSize) == 0;
}

// The longest gap between ticks of a 10 ms timer while it runs.
class CTickGap final {
 public:
  CTickGap() {
    m_timer.setInterval(10);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      const auto now = Clock::now();
      m_longest = std::max(m_longest, std::chrono::duration<double>(now - m_last).count());
      m_last = now;
    });
  }
  void Start() {
    m_longest = 0;
    m_last = Clock::now();
    m_timer.start();
  }
  double Stop() {
    m_timer.stop();
    return std::max(m_longest, Since(m_last));
  }

 private:
  QTimer m_timer;
  Clock::time_point m_last;
  double m_longest = 0;
};

bool WaitFor(const std::function<bool()>& done, double seconds) {
  const auto start = Clock::now();
  while (!done()) {
    if (Since(start) > seconds) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: tavi-editor-bench CLIP RATE_MB_PER_S [ROUNDS]\n");
    return 2;
  }
  QApplication application(argc, argv);
  const std::string clip = argv[1];
  const double rate = std::atof(argv[2]);
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;

  TempDir dir("tavi-editor-bench");
  sim::RecorderConfig config;
  config.m_storeDir = dir.File("store");
  config.m_rateMbPerS = rate;
  std::mutex mutex;
  std::vector<std::pair<std::uint8_t, Clock::time_point>> taken;
  config.m_commandObserver = [&](const sim::CommandRecord& record) {
    std::lock_guard lock(mutex);
    taken.emplace_back(record.m_code, record.m_takenAt);
  };
  sim::VirtualRecorder recorder(config);
  sim::ImportOptions import;
  import.m_path = clip;
  import.m_titleUtf8 = "01ch 編集ベンチ";
  std::string error;
  if (!recorder.Import(import, &error)) {
    std::fprintf(stderr, "import: %s\n", error.c_str());
    return 1;
  }
  const int port = recorder.Start(&error);
  if (port <= 0) {
    std::fprintf(stderr, "recorder: %s\n", error.c_str());
    return 1;
  }
  UseUsbIpServer(port);
  CRecorderLink link;
  if (link.Open()) {
    std::fprintf(stderr, "could not connect: %s\n", link.ErrorText().c_str());
    return 1;
  }
  std::vector<CatalogueEntry> catalogue(kCatalogueCapacity);
  const int count = link.ReadCatalogue(catalogue.data(), catalogue.size());
  if (count != 1 || !WriteMarkers(link, catalogue[0].m_title)) {
    std::fprintf(stderr, "could not set the markers\n");
    return 1;
  }
  const std::string title = catalogue[0].m_title;

  double link_seconds = 1e9;
  double editor_seconds = 1e9;
  double longest_gap = 0;
  double longest_stop = 0;
  int pictures = 0;
  std::vector<std::uint8_t> piece(kPiece);
  CTickGap gap;
  for (int round = 0; round < rounds; ++round) {
    // The link alone, fetching the same 120 pieces.
    auto start = Clock::now();
    for (int i = 0; i < kMarkers; ++i) {
      link.ReadRecordingPart(piece.data(), piece.size(), title, static_cast<std::uint32_t>(i));
    }
    link_seconds = std::min(link_seconds, Since(start));

    // The editor: from opening until every marker has its picture.
    {
      CRecordEditDlg editor(&link, count, catalogue.data(), 0);
      gap.Start();
      start = Clock::now();
      if (!editor.Open()) return 1;
      editor.show();
      if (!WaitFor([&] { return !editor.IsWorkerRunning(); }, 120)) {
        std::fprintf(stderr, "the pictures did not come\n");
        return 1;
      }
      editor_seconds = std::min(editor_seconds, Since(start));
      longest_gap = std::max(longest_gap, gap.Stop());
      pictures = 0;
      for (int i = 0; i < editor.Bar()->Count(); ++i) {
        const DibImage* picture = editor.Bar()->GetCell(i).m_picture;
        pictures += picture != nullptr && picture->IsPresent() ? 1 : 0;
      }
      editor.Button(EditButton::kClose)->click();
    }

    // An edit while the worker fetches: it waits for the worker to stop.
    {
      CRecordEditDlg editor(&link, count, catalogue.data(), 0);
      if (!editor.Open()) return 1;
      editor.show();
      // Stopped at a different point of a piece each round.
      WaitFor([&] { return false; }, 0.25 + 0.011 * round);
      {
        std::lock_guard lock(mutex);
        taken.clear();
      }
      const auto click = Clock::now();
      editor.Button(EditButton::kDeleteAllMarkers)->click();
      Clock::time_point written{};
      {
        std::lock_guard lock(mutex);
        for (const auto& [code, at] : taken) {
          if (code == kCmdWriteMarkers) {
            written = at;
            break;
          }
        }
      }
      if (written == Clock::time_point{}) {
        std::fprintf(stderr, "the marker table was not written\n");
        return 1;
      }
      longest_stop = std::max(longest_stop, std::chrono::duration<double>(written - click).count());
      editor.Button(EditButton::kClose)->click();
    }
    if (!WriteMarkers(link, title)) return 1;
  }
  link.Disconnect();
  recorder.Stop();
  const double piece_seconds = kMarkers * static_cast<double>(kPiece) / (rate * 1e6);
  std::printf(
      "markers %d\npictures %d\npieces_at_rate_seconds %.3f\nlink_seconds %.3f\n"
      "editor_seconds %.3f\nlongest_gap_ms %.1f\nlongest_stop_ms %.1f\n",
      kMarkers, pictures, piece_seconds, link_seconds, editor_seconds, longest_gap * 1000,
      longest_stop * 1000);
  return 0;
}

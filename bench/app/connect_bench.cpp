// Times the controller's connection (catalogue, free space, one picture per recording, views)
// against a running virtual recorder, with the longest stall of the user-interface thread: the
// longest gap between two ticks of a 10 ms timer while it runs. Started by
// bench/app/connect-bench.
//
//   tavi-connect-bench [ROUNDS]          the recordings have stored pictures: ROUNDS rounds of
//                                        the link alone doing the same exchanges, then the
//                                        controller's connection; the fastest of each counts
//   tavi-connect-bench --decoding link   no stored pictures, one round of the link alone doing
//                                        the connection's exchanges with the picture retrieval
//                                        as one loop (what the retrieval dialog ran inside one
//                                        timer message, decoding and storing every picture)
//   tavi-connect-bench --decoding connect   no stored pictures, one controller's connection
//
// TAVI_USBIP_SERVERS names the recorder. Prints "name value" lines.

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "main_frame.h"
#include "qt_test_support.h"
#include "read_recording_picture.h"
#include "recorder_link.h"
#include "resource_ids.h"
#include "tavi_ctrl_app.h"
#include "tavi_ctrl_doc.h"
#include "thumbnail_entry.h"

namespace {

constexpr int kTickMs = 10;

long StatusKib(const char* field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) {
    return -1;
  }
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith(field)) {
      return line.mid(static_cast<qsizetype>(std::strlen(field)))
          .trimmed()
          .split(' ')
          .front()
          .toLong();
    }
  }
  return -1;
}

struct Measure {
  double m_seconds = -1;  // -1: it failed
  double m_stallMs = 0;
};

// Runs `work` on the user-interface thread while a 10 ms timer ticks, from a few ticks before it
// to a few after: its time, and the longest gap between two ticks.
Measure Timed(const std::function<bool()>& work) {
  QTimer timer;
  timer.setInterval(kTickMs);
  QElapsedTimer since_tick;
  double longest = 0;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    longest = std::max(longest, static_cast<double>(since_tick.nsecsElapsed()) / 1e6);
    since_tick.restart();
  });
  const auto ticks = [](int ms) {
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < ms) {
      QApplication::processEvents(QEventLoop::WaitForMoreEvents, ms);
    }
  };
  since_tick.start();
  timer.start();
  ticks(5 * kTickMs);
  longest = 0;
  QElapsedTimer clock;
  clock.start();
  const bool ok = work();
  Measure measure;
  measure.m_seconds = ok ? static_cast<double>(clock.nsecsElapsed()) / 1e9 : -1;
  ticks(5 * kTickMs);
  measure.m_stallMs = longest;
  return measure;
}

// The link alone doing the connection's exchanges: catalogue, free space, one picture per
// recording, model information, version. With `decode`, the pictures come as the retrieval
// dialog fetches them (stored copy, else the recording's head decoded and stored), one after
// the other in one loop; without, each stored picture is read into one buffer.
bool LinkAlone(bool decode) {
  CRecorderLink link;
  if (link.Open()) {
    std::fprintf(stderr, "could not connect: %s\n", link.ErrorText().c_str());
    return false;
  }
  std::vector<CatalogueEntry> catalogue(kCatalogueCapacity);
  const int listed =
      std::min<int>(link.ReadCatalogue(catalogue.data(), catalogue.size()), kCatalogueSize);
  link.ReadFreeSpace();
  if (decode) {
    std::vector<ThumbnailEntry> thumbnails(static_cast<std::size_t>(std::max(listed, 0)));
    PictureBuffers buffers;
    for (int i = 0; i < listed; ++i) {
      ThumbnailEntry& entry = thumbnails[static_cast<std::size_t>(i)];
      entry.m_title = catalogue[static_cast<std::size_t>(i)].m_title;
      ReadRecordingPicture(&link, entry.m_title, &entry, buffers);
    }
  } else {
    std::vector<unsigned char> picture(kRecordingHeadSize);
    for (int i = 0; i < listed; ++i) {
      link.ReadStoredFile(picture.data(), picture.size(),
                          catalogue[static_cast<std::size_t>(i)].m_title);
    }
  }
  link.ReadModelInfo();
  link.ReadVersion();
  link.Disconnect();
  return listed >= 0;
}

bool ControllerConnect(CTaviCtrlApp& app) {
  const bool ok =
      app.MainFrame()->Commands().Execute(res::kConnect) && app.Document()->IsConnected();
  if (!ok) {
    std::fprintf(stderr, "could not connect\n");
  }
  return ok;
}

void PrintMemory() {
  std::printf("vmhwm_kib %ld\nvmrss_kib %ld\n", StatusKib("VmHWM:"), StatusKib("VmRSS:"));
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  CTaviCtrlApp app;
  if (!StartToolApp(app)) {
    return 1;
  }
  QApplication::processEvents();
  if (argc > 2 && std::strcmp(argv[1], "--decoding") == 0) {
    const bool link = std::strcmp(argv[2], "link") == 0;
    const Measure m = Timed([&] { return link ? LinkAlone(true) : ControllerConnect(app); });
    if (m.m_seconds < 0) {
      return 1;
    }
    std::printf("recordings %d\nseconds %.3f\nstall_ms %.1f\n",
                link ? -1 : app.Document()->GetCount(), m.m_seconds, m.m_stallMs);
    PrintMemory();
    app.MainFrame()->close();
    app.Shutdown();
    return 0;
  }
  // Three rounds of each, alternating, and the fastest of each counts, since the machine may be
  // shared.
  double link_seconds = 1e9;
  Measure connect{1e9, 0};
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  for (int round = 0; round < rounds; ++round) {
    const Measure alone = Timed([] { return LinkAlone(false); });
    const Measure m = Timed([&] { return ControllerConnect(app); });
    if (alone.m_seconds < 0 || m.m_seconds < 0) {
      return 1;
    }
    link_seconds = std::min(link_seconds, alone.m_seconds);
    if (m.m_seconds < connect.m_seconds) {
      connect = m;
    }
    QApplication::processEvents();
    if (round + 1 < rounds) {
      app.MainFrame()->Commands().Execute(res::kDisconnect);
    }
  }
  const int count = app.Document()->GetCount();
  // Bytes on the bulk-in pipe at high speed: every reply takes whole 512-byte packets.
  const auto packets = [](double bytes) { return std::ceil(bytes / 512.0) * 512.0; };
  double bytes = 0;
  bytes += (count + 1) * 512.0;  // catalogue records and the end mark
  bytes += 4 * 512.0;            // model information, version (twice each)
  bytes += 512.0;                // free space
  bytes += count * (512.0 + packets(kStoredPictureSize));  // reply header, stored picture
  std::printf("recordings %d\nlink_seconds %.3f\nseconds %.3f\nstall_ms %.1f\nbytes %.0f\n", count,
              link_seconds, connect.m_seconds, connect.m_stallMs, bytes);
  PrintMemory();
  app.MainFrame()->close();
  app.Shutdown();
  return 0;
}

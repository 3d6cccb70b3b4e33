// Times one connection of the controller (catalogue, free space and one stored picture per
// recording) against a running virtual recorder and reports the bytes the link moved for it
// and the program's memory afterwards. Started by bench/app/connect-bench.
//
//   tavi-connect-bench   (TAVI_USBIP_SERVERS names the recorder)

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "main_frame.h"
#include "qt_test_support.h"
#include "read_recording_picture.h"
#include "recorder_link.h"
#include "resource_ids.h"
#include "tavi_ctrl_app.h"
#include "tavi_ctrl_doc.h"

namespace {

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

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  CTaviCtrlApp app;
  if (!StartToolApp(app)) {
    return 1;
  }
  QApplication::processEvents();
  // The link alone doing the same exchanges (catalogue, free space and one stored picture per
  // recording into one buffer), then the controller's connection; three rounds of each,
  // alternating, and the fastest of each counts, since the machine may be shared.
  const auto link_alone = [] {
    CRecorderLink link;
    QElapsedTimer clock;
    clock.start();
    if (link.Open()) {
      std::fprintf(stderr, "could not connect: %s\n", link.ErrorText().c_str());
      return -1.0;
    }
    std::vector<CatalogueEntry> catalogue(kCatalogueCapacity);
    const int listed =
        std::min<int>(link.ReadCatalogue(catalogue.data(), catalogue.size()), kCatalogueSize);
    link.ReadFreeSpace();
    std::vector<unsigned char> picture(kRecordingHeadSize);
    for (int i = 0; i < listed; ++i) {
      link.ReadStoredFile(picture.data(), picture.size(),
                          catalogue[static_cast<std::size_t>(i)].m_title);
    }
    link.ReadModelInfo();
    link.ReadVersion();
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    link.Disconnect();
    return seconds;
  };
  double link_seconds = 1e9;
  double seconds = 1e9;
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  for (int round = 0; round < rounds; ++round) {
    const double alone = link_alone();
    if (alone < 0) {
      return 1;
    }
    link_seconds = std::min(link_seconds, alone);
    QElapsedTimer clock;
    clock.start();
    const bool ok =
        app.MainFrame()->Commands().Execute(res::kConnect) && app.Document()->IsConnected();
    seconds = std::min(seconds, static_cast<double>(clock.nsecsElapsed()) / 1e9);
    QApplication::processEvents();
    if (!ok) {
      std::fprintf(stderr, "could not connect\n");
      return 1;
    }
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
  std::printf(
      "recordings %d\nlink_seconds %.3f\nseconds %.3f\nbytes %.0f\nvmhwm_kib %ld\nvmrss_kib %ld\n",
      count, link_seconds, seconds, bytes, StatusKib("VmHWM:"), StatusKib("VmRSS:"));
  app.MainFrame()->close();
  app.Shutdown();
  return 0;
}

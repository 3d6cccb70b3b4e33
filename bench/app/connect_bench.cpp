// Times one connection of the controller (catalogue, free space and one stored picture per
// recording) against a running virtual recorder and reports the bytes the link moved for it
// and the program's memory afterwards. Started by bench/app/connect-bench.
//
//   tavi-connect-bench   (TAVI_USBIP_SERVERS names the recorder)

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "main_frame.h"
#include "message_box.h"
#include "read_recording_picture.h"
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
      return line.mid(static_cast<qsizetype>(std::strlen(field))).trimmed().split(' ').front().toLong();
    }
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QTemporaryDir settings;
  qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
  SetMessageBoxHook([](const MessageBoxRequest& request) {
    std::fprintf(stderr, "message: %s\n", request.text.toLocal8Bit().constData());
    return MessageResult::kOk;
  });
  CTaviCtrlApp app;
  CTaviCtrlApp::Options options;
  options.splash_ms = 0;
  if (!app.InitInstance(options)) {
    return 1;
  }
  QApplication::processEvents();
  QElapsedTimer clock;
  clock.start();
  const bool ok = app.MainFrame()->Commands().Execute(res::kConnect) && app.Document()->IsConnected();
  const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  QApplication::processEvents();
  if (!ok) {
    std::fprintf(stderr, "could not connect\n");
    return 1;
  }
  const int count = app.Document()->GetCount();
  // Bytes on the bulk-in pipe at high speed: every reply takes whole 512-byte packets.
  const auto packets = [](double bytes) { return std::ceil(bytes / 512.0) * 512.0; };
  double bytes = 0;
  bytes += (count + 1) * 512.0;                   // catalogue records and the end mark
  bytes += 4 * 512.0;                             // model information, version (twice each)
  bytes += 512.0;                                 // free space
  bytes += count * (512.0 + packets(kStoredPictureSize));  // reply header, stored picture
  std::printf("recordings %d\nseconds %.3f\nbytes %.0f\nvmhwm_kib %ld\nvmrss_kib %ld\n", count, seconds, bytes,
              StatusKib("VmHWM:"), StatusKib("VmRSS:"));
  app.MainFrame()->close();
  app.Shutdown();
  return 0;
}

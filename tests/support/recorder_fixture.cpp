/*
 * Owns an in-process virtual recorder and ties the USB driver to it. Make builds the recorder,
 * Import fills it, Serve starts it and redirects the driver, and Stop reverses Serve. Import and
 * Serve need a recorder, so Make has to come first.
 */
#include "recorder_fixture.h"

#include <gtest/gtest.h>

#include <utility>

#include "usb_target.h"
#include "usbdriver/usb_driver_testing.h"

namespace simtest {

RecorderFixture::RecorderFixture() : m_dir("tavi-recorder") {}

RecorderFixture::RecorderFixture(sim::RecorderConfig config) : RecorderFixture() {
  Make(std::move(config));
}

// The recorder is destroyed while m_dir, and with it the default store, still exists.
RecorderFixture::~RecorderFixture() {
  Stop();
  m_recorder.reset();
}

sim::VirtualRecorder& RecorderFixture::Make(sim::RecorderConfig config) {
  if (config.m_storeDir.empty()) config.m_storeDir = m_dir.File("store");
  // One recorder per store: the old one lets go of it first.
  m_recorder.reset();
  m_recorder = std::make_unique<sim::VirtualRecorder>(std::move(config));
  return *m_recorder;
}

bool RecorderFixture::Import(const sim::ImportOptions& clip) {
  std::string error;
  const bool ok = m_recorder->Import(clip, &error);
  EXPECT_TRUE(ok) << clip.m_path << ": " << error;
  return ok;
}

bool RecorderFixture::Import(const std::string& path, const std::string& title_utf8) {
  sim::ImportOptions clip;
  clip.m_path = path;
  clip.m_titleUtf8 = title_utf8;
  return Import(clip);
}

int RecorderFixture::Serve() {
  std::string error;
  const int port = m_recorder->Start(&error);
  EXPECT_GT(port, 0) << error;
  // A failed start leaves the driver's backends as they were.
  if (port > 0) UseUsbIpServer(port);
  return port;
}

void RecorderFixture::Stop() {
  if (m_recorder) m_recorder->Stop();
  usbdriver::UseConfiguredBackends();
}

}  // namespace simtest

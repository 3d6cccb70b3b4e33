#pragma once
// A virtual recorder in this process, on a store of its own in a temporary folder, for the
// tests of the layers above it. Serve() offers its device over USB/IP on an ephemeral loopback
// port and points the USB driver at it; Stop() and destruction point the driver back at its
// settings. The fixture stands for its recorder: fixture->Recordings(), fixture->Faults().

#include <memory>
#include <string>

#include "temp_dir.h"
#include "virtual_recorder.h"

namespace simtest {

class RecorderFixture final {
 public:
  // Without a configuration there is no recorder until Make.
  RecorderFixture();
  explicit RecorderFixture(sim::RecorderConfig config);
  ~RecorderFixture();
  RecorderFixture(const RecorderFixture&) = delete;
  RecorderFixture& operator=(const RecorderFixture&) = delete;

  // A new recorder in place of the current one; on the fixture's store unless `config` names
  // another.
  sim::VirtualRecorder& Make(sim::RecorderConfig config);
  sim::VirtualRecorder& Recorder() { return *m_recorder; }
  sim::VirtualRecorder* operator->() { return m_recorder.get(); }
  const sim::VirtualRecorder* operator->() const { return m_recorder.get(); }

  // Puts a recording on the disk; false, with a test failure saying why, when it is refused.
  bool Import(const sim::ImportOptions& clip);
  bool Import(const std::string& path, const std::string& title_utf8);

  // Serves the device and points the USB driver at it: the port, or -1 with a test failure.
  int Serve();
  // Stops serving (the store stays) and points the driver back at its settings.
  void Stop();

  // A path in the fixture's folder, beside the store.
  std::string File(const std::string& name) const { return m_dir.File(name); }

 private:
  TempDir m_dir;
  std::unique_ptr<sim::VirtualRecorder> m_recorder;
};

}  // namespace simtest

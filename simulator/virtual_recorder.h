#pragma once
// The virtual recorder for tests and tools: a recorder model (its USB device, its command set,
// its disk of recordings) served over USB/IP on loopback.
//
// Typical use in a test of another module:
//
//   sim::RecorderConfig config;
//   config.m_storeDir = temp_dir;            // an empty folder gives an empty recorder
//   sim::VirtualRecorder recorder(config);
//   sim::ImportOptions clip;
//   clip.m_path = "clip.m2t"; clip.m_titleUtf8 = "01ch ニュース";
//   ASSERT_TRUE(recorder.Import(clip, &error));       // before or after Start
//   int port = recorder.Start();                      // ephemeral loopback port, -1 on failure
//   setenv("TAVI_USBIP_SERVERS", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
//   ... connect through lyxusbd / the device link ...
//   recorder.Faults().m_statusAtBlock = 3; ...        // or the setters below
//   EXPECT_EQ(recorder.Recordings().size(), 1u);
//   recorder.Stop();                                  // also done by the destructor
//
// Everything here may be called from any thread while the recorder serves a client.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "recorder_config.h"

namespace sim {

class VirtualUsbDevice;

// One recording as the recorder's disk holds it.
struct RecordingInfo {
  std::string m_title;        // CP932 bytes, exactly as the catalogue sends them
  std::string m_titleUtf8;    // decoded for messages
  std::uint64_t m_bytes = 0;  // transport stream bytes on disk
  std::uint32_t m_packets = 0;
  std::uint32_t m_duration = 0;    // seconds, from the stream's PCRs
  std::uint32_t m_bitRate = 0;     // Mbit/s
  std::uint32_t m_peakRate = 0;    // Mbit/s, 0 = constant rate
  std::uint32_t m_recordedAt = 0;  // RecorderTime (local wall-clock seconds since 1970)
  bool m_locked = false;
  bool m_copyProtected = false;
  bool m_hasPicture = false;
  std::vector<std::uint32_t> m_markers;  // positions in recorder units, from the marker table
  std::string m_streamPath;              // the transport stream file, for comparing bytes
};

// What the recorder is doing; the status word tells the controller the same.
enum class RecorderActivity : std::uint8_t {
  kIdle,
  kReceiving,  // sending a recording to the PC (command 0x80)
  kSending,    // taking a recording from the PC (command 0x81)
  kDataStage,  // waiting for the data of another command
  kCopying,    // copy, join, split or truncate on the disk
  kPlaying,
  kRecording,
  kPassThrough,
};

struct RecorderState {
  std::int32_t m_status = 0;  // the current status word
  RecorderActivity m_activity = RecorderActivity::kIdle;
  std::uint32_t m_playPosition = 0;   // seconds, while playing
  int m_playSpeed = 0;                // 1 normal (or slow), 0 paused, >1 fast forward, <0 rewind
  int m_playSlow = 0;                 // n while playing slowly at 1/n
  std::string m_playTitle;            // CP932
  std::uint32_t m_recordSeconds = 0;  // recorded so far, while recording
  int m_input = 1;                    // 1 S-video, 2 composite
  int m_resolution = 0;
  std::uint64_t m_commands = 0;  // command blocks taken so far
  std::uint8_t m_lastCommand = 0;
  bool m_attached = false;  // a USB/IP client has imported the device
};

// A recording to put on the disk without the USB side (tests, `tavi-recorder import`).
struct ImportOptions {
  std::string m_path;              // an .m2t file (256-byte header + stream) or a plain .ts stream
  std::string m_titleUtf8;         // encoded to CP932; empty: the file name without extension
  std::string m_titleCp932;        // used as is when not empty (may be invalid on purpose)
  std::uint32_t m_recordedAt = 0;  // RecorderTime; 0: the file's modification time
  bool m_locked = false;
  bool m_copyProtected = false;
  std::vector<std::uint32_t> m_markerSeconds;  // markers to set, in seconds from the start
};

class VirtualRecorder final {
 public:
  explicit VirtualRecorder(RecorderConfig config);
  ~VirtualRecorder();
  VirtualRecorder(const VirtualRecorder&) = delete;
  VirtualRecorder& operator=(const VirtualRecorder&) = delete;

  // Opens the store (cleaning what an interrupted run left) without serving. False with a
  // message when the folder cannot be used or another recorder (this process or another) has
  // it open: one recorder per store. Start, Import and the readers call it when needed.
  bool Open(std::string* error = nullptr);

  // Serves the device on config.m_listenHost:m_listenPort (port 0: ephemeral). Returns the port,
  // or -1 (with a message) when the store cannot be opened or the address cannot be bound.
  int Start(std::string* error = nullptr);
  int Port() const;
  // Stops serving, ends background work (a copy under way is given up, a recording is kept as
  // far as it got) and drops the client. The store stays open until destruction.
  void Stop();

  // The recorder's USB device itself, for tests that drive it without a network.
  VirtualUsbDevice& Device();

  // Puts a recording on the disk as the recorder would list it. False with a message when the
  // file is unreadable, the title is bad or taken, or the disk is full.
  bool Import(const ImportOptions& options, std::string* error = nullptr);

  // The recordings in catalogue order (these readers open the store when needed).
  std::vector<RecordingInfo> Recordings() const;
  RecorderState State() const;
  std::uint64_t FreeBytes() const;
  // The stored reservation list ("rec_rsv.lst"); false when none is stored.
  bool ReservationList(std::vector<std::uint8_t>& bytes) const;

  // Fault injection. Faults() gives direct access (under the recorder's lock inside the
  // setters only; tests that write it directly should do so before the client acts).
  RecorderFaults& Faults();
  void SetFaults(const RecorderFaults& faults);
  void ClearFaults();
  void DropConnectionAfter(std::int64_t bytes);
  void StatusAtBlock(int block, std::int32_t status);
  void StallFor(int ms, int after_commands = 0);
  void SetStatusMessage(StatusMessage kind);
  void SetMalformedRecord(MalformedRecord kind, int index = 0);
  void SetNegativeReplyCount(bool on);
  void SetRefuseImport(bool on);
  // The next command with `code`, after `skip` more of them, answers `status` and does nothing.
  void RefuseCommand(std::uint8_t code, std::int32_t status, int skip = 0);
  // Freezes the recorder as a wedged device: its connection stays open and nothing more is
  // answered (no transfer, no unlink, no reset), until Thaw or Stop. At once, or with `code`
  // when the next command of that code, after `skip` more of them, comes in (the command is
  // taken, its transfer never answered).
  void Freeze();
  void FreezeAtCommand(std::uint8_t code, int skip = 0);
  // Answers again, from where it stopped.
  void Thaw();

  // Waits (real time) until the status word leaves 1 and no background work runs, at most
  // timeout_ms; true when it did. Handy after a command that the test does not wait for.
  bool WaitIdle(int timeout_ms = 5000) const;

  const RecorderConfig& Config() const;

 private:
  class Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace sim

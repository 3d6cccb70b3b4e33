/*
 * Ties a recording store, one simulated USB device and a USB/IP server into a recorder that tests
 * can start, inspect and disturb. The store is opened on demand and the device is created once and
 * then kept, while a server exists only between Start and Stop. Recordings go in and out through
 * the store directly. Faults are edits to the device's firmware, which the served client then
 * meets. One mutex covers the device, server and port, and is never held across a call that takes
 * it again.
 */
#include "virtual_recorder.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <thread>

#include "cp932.h"
#include "marker_table.h"
#include "recorder_device.h"
#include "recorder_store.h"
#include "recording_import.h"
#include "simulator/usbip/usbip_server.h"

namespace sim {

class VirtualRecorder::Impl {
 public:
  explicit Impl(RecorderConfig config) : m_config(std::move(config)) {}

  RecorderConfig m_config;
  // Declaration order matters: members are destroyed in reverse, so the server goes before the
  // device whose raw pointer it was given, and the device before the store it was built on.
  RecorderStore m_store;
  std::mutex m_mutex;  // guards the device, the server and the port
  std::unique_ptr<RecorderDevice> m_device;
  std::unique_ptr<UsbIpServer> m_server;
  int m_port = -1;

  // Creates the device on first use. The reference stays valid after the lock is released because
  // m_device is never reset or replaced while Impl lives. It takes m_mutex, which is not
  // recursive, so calling it with the mutex held would deadlock.
  RecorderDevice& Dev() {
    std::lock_guard lock(m_mutex);
    if (!m_device) m_device = std::make_unique<RecorderDevice>(m_config, m_store);
    return *m_device;
  }
};

VirtualRecorder::VirtualRecorder(RecorderConfig config)
    : m_impl(std::make_unique<Impl>(std::move(config))) {}

// Stops the server's threads while the device and the store they use still exist.
VirtualRecorder::~VirtualRecorder() {
  Stop();
}

const RecorderConfig& VirtualRecorder::Config() const {
  return m_impl->m_config;
}

// Start, Import and most readers call this every time, so RecorderStore::Open has to accept
// repeated calls on a store that is already open.
bool VirtualRecorder::Open(std::string* error) {
  std::string message;
  if (!m_impl->m_store.Open(m_impl->m_config.m_storeDir, message)) {
    if (error) *error = message;
    return false;
  }
  // Start reads m_device directly under the lock, where it cannot call Dev(), so the device must
  // exist by now.
  m_impl->Dev();
  return true;
}

int VirtualRecorder::Start(std::string* error) {
  if (!Open(error)) return -1;
  std::lock_guard lock(m_impl->m_mutex);
  // Already serving: a second Start returns the current port and leaves the server alone.
  if (m_impl->m_server) return m_impl->m_port;
  auto server = std::make_unique<UsbIpServer>();
  server->AddDevice(m_impl->m_device.get());
  // The server stays local until it has started. On failure it is destroyed here and m_server
  // remains null, so Start can be tried again.
  if (!server->Start(m_impl->m_config.m_listenHost, m_impl->m_config.m_listenPort)) {
    if (error) *error = server->LastError();
    return -1;
  }
  m_impl->m_server = std::move(server);
  // Asked of the server, since a configured port of 0 becomes a real one only on binding.
  m_impl->m_port = m_impl->m_server->Port();
  return m_impl->m_port;
}

int VirtualRecorder::Port() const {
  return m_impl->m_port;
}

void VirtualRecorder::Stop() {
  // Taking the server out under the lock lets it be stopped without the lock, so other threads can
  // still reach Dev() meanwhile. A second Stop finds null and skips to the firmware's shutdown.
  std::unique_ptr<UsbIpServer> server;
  {
    std::lock_guard lock(m_impl->m_mutex);
    server = std::move(m_impl->m_server);
    m_impl->m_port = -1;
    // A command may be waiting for a long copy; the copy ends first so that it returns.
    if (server && m_impl->m_device) m_impl->m_device->Firmware().RequestStop();
  }
  // The connections of a frozen recorder end on the drop too; it comes back thawed.
  if (server) server->Stop();
  // Must run before the lock below, because Thaw goes through Dev().
  if (server && m_impl->m_device) Thaw();
  std::lock_guard lock(m_impl->m_mutex);
  // Runs even if no server was ever started, and again from the destructor after an explicit Stop.
  if (m_impl->m_device) m_impl->m_device->Firmware().Shutdown();
}

VirtualUsbDevice& VirtualRecorder::Device() {
  Open();
  return m_impl->Dev();
}

bool VirtualRecorder::Import(const ImportOptions& options, std::string* error) {
  std::string message;
  if (!Open(&message)) {
    if (error) *error = message;
    return false;
  }
  if (!ImportRecording(m_impl->m_store, options, m_impl->m_config.m_diskSize,
                       MaxRecordings(m_impl->m_config), message)) {
    if (error) *error = message;
    return false;
  }
  return true;
}

std::vector<RecordingInfo> VirtualRecorder::Recordings() const {
  const_cast<VirtualRecorder*>(this)->Open();
  std::vector<RecordingInfo> out;
  for (const RecordingMeta& m : m_impl->m_store.List()) {
    RecordingInfo r;
    r.m_title = m.m_title;
    r.m_titleUtf8 = Cp932ToUtf8(m.m_title);
    r.m_bytes = m.m_bytes;
    r.m_packets = static_cast<std::uint32_t>(m.m_packets);
    r.m_duration = m.m_duration;
    r.m_bitRate = m.m_bitRate;
    r.m_peakRate = m.m_peakRate;
    r.m_recordedAt = m.m_recordedAt;
    r.m_locked = m.m_locked;
    r.m_copyProtected = m.m_copyProtected;
    r.m_hasPicture = m.m_hasPicture;
    r.m_streamPath = m_impl->m_store.StreamPath(m.m_id);
    // A fresh block for each recording, so that markers cannot carry over from the previous one.
    std::vector<std::uint8_t> block;
    m_impl->m_store.ReadMarkers(m.m_id, block);
    r.m_markers = MarkerPositions(block);
    out.push_back(std::move(r));
  }
  return out;
}

RecorderState VirtualRecorder::State() const {
  return const_cast<Impl&>(*m_impl).Dev().Firmware().State();
}

std::uint64_t VirtualRecorder::FreeBytes() const {
  const_cast<VirtualRecorder*>(this)->Open();
  // The same m_diskSize that Import passes on, so both work from one capacity.
  return m_impl->m_store.FreeBytes(m_impl->m_config.m_diskSize);
}

bool VirtualRecorder::ReservationList(std::vector<std::uint8_t>& bytes) const {
  const_cast<VirtualRecorder*>(this)->Open();
  return m_impl->m_store.ReadReservations(bytes);
}

RecorderFaults& VirtualRecorder::Faults() {
  return m_impl->Dev().Firmware().FaultsRef();
}

// Replaces the whole set of faults; the setters below change only their own fields and leave other
// faults armed.
void VirtualRecorder::SetFaults(const RecorderFaults& faults) {
  m_impl->Dev().Firmware().SetFaults(faults);
}

void VirtualRecorder::ClearFaults() {
  SetFaults(RecorderFaults{});
}

void VirtualRecorder::DropConnectionAfter(std::int64_t bytes) {
  m_impl->Dev().Firmware().EditFaults([&](RecorderFaults& f) { f.m_dropAfterBytes = bytes; });
}

void VirtualRecorder::StatusAtBlock(int block, std::int32_t status) {
  m_impl->Dev().Firmware().EditFaults([&](RecorderFaults& f) {
    f.m_statusAtBlock = block;
    f.m_statusValue = status;
  });
}

void VirtualRecorder::StallFor(int ms, int after_commands) {
  m_impl->Dev().Firmware().EditFaults([&](RecorderFaults& f) {
    f.m_stallMs = ms;
    f.m_stallAfterCommands = after_commands;
  });
}

void VirtualRecorder::SetStatusMessage(StatusMessage kind) {
  m_impl->Dev().Firmware().EditFaults([&](RecorderFaults& f) { f.m_statusMessage = kind; });
}

void VirtualRecorder::SetMalformedRecord(MalformedRecord kind, int index) {
  m_impl->Dev().Firmware().EditFaults([&](RecorderFaults& f) {
    f.m_malformedRecord = kind;
    f.m_malformedIndex = index;
  });
}

void VirtualRecorder::SetNegativeReplyCount(bool on) {
  m_impl->Dev().Firmware().EditFaults([&](RecorderFaults& f) { f.m_negativeReplyCount = on; });
}

void VirtualRecorder::SetRefuseImport(bool on) {
  m_impl->Dev().Firmware().EditFaults([&](RecorderFaults& f) { f.m_refuseImport = on; });
}

void VirtualRecorder::Freeze() {
  m_impl->Dev().Firmware().EditFaults([](RecorderFaults& f) { f.m_frozen = true; });
}

void VirtualRecorder::FreezeAtCommand(std::uint8_t code, int skip) {
  m_impl->Dev().Firmware().EditFaults([&](RecorderFaults& f) {
    f.m_freezeCode = code;
    f.m_freezeSkip = skip;
  });
}

// Also cancels a FreezeAtCommand that has not struck yet. The flags are cleared before Thawed() is
// called, so that the device no longer finds itself frozen when told.
void VirtualRecorder::Thaw() {
  m_impl->Dev().Firmware().EditFaults([](RecorderFaults& f) {
    f.m_frozen = false;
    f.m_freezeCode = 0;
  });
  m_impl->Dev().Thawed();
}

void VirtualRecorder::RefuseCommand(std::uint8_t code, std::int32_t status, int skip) {
  m_impl->Dev().Firmware().EditFaults([&](RecorderFaults& f) {
    f.m_refuseCode = code;
    f.m_refuseSkip = skip;
    f.m_refuseStatus = status;
  });
}

// Polls every 5 ms against a steady clock, which wall-clock changes do not affect. Idle is tested
// before the deadline, so a timeout of 0 still succeeds on an idle recorder. The wait can overrun
// by about one sleep: with 12 ms, the checks fall near 0, 5, 10 and 15, and the last one gives up.
bool VirtualRecorder::WaitIdle(int timeout_ms) const {
  RecorderFirmware& firmware = const_cast<Impl&>(*m_impl).Dev().Firmware();
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!firmware.Idle()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace sim

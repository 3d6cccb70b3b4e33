#include "virtual_recorder.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <thread>

#include "cp932.h"
#include "m2t_header.h"
#include "recorder_device.h"
#include "recorder_store.h"
#include "recording_import.h"
#include "simulator/usbip/usbip_server.h"

namespace sim {

class VirtualRecorder::Impl {
 public:
  explicit Impl(RecorderConfig config) : config(std::move(config)) {}

  RecorderConfig config;
  RecorderStore store;
  std::mutex mutex;
  std::unique_ptr<RecorderDevice> device;
  std::unique_ptr<UsbIpServer> server;
  int port = -1;

  RecorderDevice& Dev() {
    std::lock_guard lock(mutex);
    if (!device) device = std::make_unique<RecorderDevice>(config, store);
    return *device;
  }
};

VirtualRecorder::VirtualRecorder(RecorderConfig config)
    : m_impl(std::make_unique<Impl>(std::move(config))) {}

VirtualRecorder::~VirtualRecorder() {
  Stop();
}

const RecorderConfig& VirtualRecorder::Config() const {
  return m_impl->config;
}

bool VirtualRecorder::Open(std::string* error) {
  std::string message;
  if (!m_impl->store.Open(m_impl->config.store_dir, message)) {
    if (error) *error = message;
    return false;
  }
  m_impl->Dev();
  return true;
}

int VirtualRecorder::Start(std::string* error) {
  if (!Open(error)) return -1;
  std::lock_guard lock(m_impl->mutex);
  if (m_impl->server) return m_impl->port;
  auto server = std::make_unique<UsbIpServer>();
  server->AddDevice(m_impl->device.get());
  if (!server->Start(m_impl->config.listen_host, m_impl->config.listen_port)) {
    if (error) *error = server->LastError();
    return -1;
  }
  m_impl->server = std::move(server);
  m_impl->port = m_impl->server->Port();
  return m_impl->port;
}

int VirtualRecorder::Port() const {
  return m_impl->port;
}

void VirtualRecorder::Stop() {
  std::unique_ptr<UsbIpServer> server;
  {
    std::lock_guard lock(m_impl->mutex);
    server = std::move(m_impl->server);
    m_impl->port = -1;
    // A command may be waiting for a long copy; the copy ends first so that it returns.
    if (server && m_impl->device) m_impl->device->Firmware().RequestStop();
  }
  if (server) server->Stop();
  std::lock_guard lock(m_impl->mutex);
  if (m_impl->device) m_impl->device->Firmware().Shutdown();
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
  const int limit = m_impl->config.generation >= 3 ? 200 : 100;
  if (!ImportRecording(m_impl->store, options, m_impl->config.disk_size, limit, message)) {
    if (error) *error = message;
    return false;
  }
  return true;
}

std::vector<RecordingInfo> VirtualRecorder::Recordings() const {
  const_cast<VirtualRecorder*>(this)->Open();
  std::vector<RecordingInfo> out;
  for (const RecordingMeta& m : m_impl->store.List()) {
    RecordingInfo r;
    r.title = m.title;
    r.title_utf8 = Cp932ToUtf8(m.title);
    r.bytes = m.bytes;
    r.packets = static_cast<std::uint32_t>(m.packets);
    r.duration = m.duration;
    r.bit_rate = m.bit_rate;
    r.peak_rate = m.peak_rate;
    r.recorded_at = m.recorded_at;
    r.locked = m.locked;
    r.copy_protected = m.copy_protected;
    r.has_picture = m.has_picture;
    r.stream_path = m_impl->store.StreamPath(m.id);
    std::vector<std::uint8_t> block;
    m_impl->store.ReadMarkers(m.id, block);
    const std::uint32_t count = std::min<std::uint32_t>(
        (std::uint32_t{block[0]} << 24) | (block[1] << 16) | (block[2] << 8) | block[3], 121);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint8_t* p = &block[4 * (7 + i)];
      r.markers.push_back((std::uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3]);
    }
    out.push_back(std::move(r));
  }
  return out;
}

RecorderState VirtualRecorder::State() const {
  return const_cast<Impl&>(*m_impl).Dev().Firmware().State();
}

std::uint64_t VirtualRecorder::FreeBytes() const {
  const_cast<VirtualRecorder*>(this)->Open();
  const std::uint64_t used = m_impl->store.UsedBytes();
  return used >= m_impl->config.disk_size ? 0 : m_impl->config.disk_size - used;
}

bool VirtualRecorder::ReservationList(std::vector<std::uint8_t>& bytes) const {
  const_cast<VirtualRecorder*>(this)->Open();
  return m_impl->store.ReadReservations(bytes);
}

RecorderFaults& VirtualRecorder::Faults() {
  return m_impl->Dev().Firmware().FaultsRef();
}

void VirtualRecorder::SetFaults(const RecorderFaults& faults) {
  m_impl->Dev().Firmware().SetFaults(faults);
}

void VirtualRecorder::ClearFaults() {
  SetFaults(RecorderFaults{});
}

void VirtualRecorder::DropConnectionAfter(std::int64_t bytes) {
  m_impl->Dev().Firmware().EditFaults([&](RecorderFaults& f) { f.drop_after_bytes = bytes; });
}

void VirtualRecorder::StatusAtBlock(int block, std::int32_t status) {
  m_impl->Dev().Firmware().EditFaults([&](RecorderFaults& f) {
    f.status_at_block = block;
    f.status_value = status;
  });
}

void VirtualRecorder::StallFor(int ms, int after_commands) {
  m_impl->Dev().Firmware().EditFaults([&](RecorderFaults& f) {
    f.stall_ms = ms;
    f.stall_after_commands = after_commands;
  });
}

void VirtualRecorder::SetStatusMessage(StatusMessage kind) {
  m_impl->Dev().Firmware().EditFaults([&](RecorderFaults& f) { f.status_message = kind; });
}

void VirtualRecorder::SetMalformedRecord(MalformedRecord kind, int index) {
  m_impl->Dev().Firmware().EditFaults([&](RecorderFaults& f) {
    f.malformed_record = kind;
    f.malformed_index = index;
  });
}

void VirtualRecorder::SetNegativeReplyCount(bool on) {
  m_impl->Dev().Firmware().EditFaults([&](RecorderFaults& f) { f.negative_reply_count = on; });
}

void VirtualRecorder::SetRefuseImport(bool on) {
  m_impl->Dev().Firmware().EditFaults([&](RecorderFaults& f) { f.refuse_import = on; });
}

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

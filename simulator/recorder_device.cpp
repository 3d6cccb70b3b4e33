#include "recorder_device.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <thread>

#include "byte_order.h"

namespace sim {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint8_t kStatusEndpoint = 1;   // 0x81
constexpr std::uint8_t kCommandEndpoint = 2;  // 0x02
constexpr std::uint8_t kDataInEndpoint = 3;   // 0x83
constexpr std::uint8_t kDataOutEndpoint = 4;  // 0x04

constexpr std::uint8_t kRequestTypeMask = 0x60;
constexpr std::uint8_t kStandard = 0x00;
constexpr std::uint8_t kVendor = 0x40;
constexpr std::uint8_t kDeviceToHost = 0x80;

const char* const kStrings[] = {nullptr, "TaviCtrl", "Virtual recorder", "VR000001"};

std::vector<std::uint8_t> StringDescriptor(int index) {
  if (index == 0) return {4, 3, 0x09, 0x04};  // English (United States)
  const std::string text = kStrings[index];
  std::vector<std::uint8_t> d{static_cast<std::uint8_t>(2 + 2 * text.size()), 3};
  for (char c : text) {
    d.push_back(static_cast<std::uint8_t>(c));
    d.push_back(0);
  }
  return d;
}

}  // namespace

RecorderDevice::RecorderDevice(const RecorderConfig& config, RecorderStore& store)
    : m_config(config),
      m_packet(config.m_fullSpeed ? 64 : 512),
      m_bulkIn(m_packet),
      m_firmware(config, store, m_bulkIn) {}

RecorderDevice::~RecorderDevice() {
  m_firmware.Shutdown();
}

UsbDeviceIdentity RecorderDevice::Identity() const {
  UsbDeviceIdentity id;
  id.m_speed = m_config.m_fullSpeed ? UsbSpeed::kFull : UsbSpeed::kHigh;
  id.m_vendor = m_config.m_vendorId;
  id.m_product = 2;
  id.m_bcdDevice = 0x0100;
  return id;
}

bool RecorderDevice::AcceptsImport() const {
  return !m_firmware.Faults().m_refuseImport;
}

std::vector<std::uint8_t> RecorderDevice::ConfigDescriptor(bool other_speed) const {
  const bool full = m_config.m_fullSpeed != other_speed;
  const std::uint16_t packet = full ? 64 : 512;
  // The configuration, the interface and the four bulk endpoints: 46 bytes in all.
  std::array<std::uint8_t, 46> d = {
      9,  static_cast<std::uint8_t>(other_speed ? 7 : 2),
      46, 0,
      1,  1,
      0,  0xC0,
      1,  // config
      9,  4,
      0,  0,
      4,  0xFF,
      0,  0,
      0,  // interface
  };
  std::size_t at = 18;
  for (std::uint8_t address : {0x81, 0x02, 0x83, 0x04}) {
    d[at] = 7;
    d[at + 1] = 5;
    d[at + 2] = address;
    d[at + 3] = 2;
    StoreLe16(&d[at + 4], packet);
    d[at + 6] = 0;
    at += 7;
  }
  return {d.begin(), d.end()};
}

std::vector<std::uint8_t> RecorderDevice::DeviceDescriptor() const {
  const UsbDeviceIdentity id = Identity();
  std::vector<std::uint8_t> d = {18, 1, 0x00, 0x02, 0,    0, 0, 64, 0,
                                 0,  0, 0,    0x00, 0x01, 1, 2, 3,  1};
  StoreLe16(&d[8], id.m_vendor);
  StoreLe16(&d[10], id.m_product);
  return d;
}

UrbStatus RecorderDevice::Control(const UsbSetupPacket& setup, std::span<const std::uint8_t> out,
                                  std::span<std::uint8_t> in, std::size_t& in_length) {
  (void)out;
  in_length = 0;
  WaitStall(nullptr);
  std::vector<std::uint8_t> reply;
  const std::uint8_t type = setup.m_requestType & kRequestTypeMask;
  const UrbStatus status = type == kStandard ? StandardRequest(setup, reply)
                           : type == kVendor ? VendorRequest(setup, reply)
                                             : UrbStatus::kStall;
  // A request that answers nothing has already said how it went.
  if (status != UrbStatus::kOk || reply.empty()) return status;
  if ((setup.m_requestType & kDeviceToHost) == 0) return UrbStatus::kStall;
  in_length = std::min({reply.size(), in.size(), std::size_t{setup.m_length}});
  // A request with no data stage has nowhere to copy to (its buffer may be null).
  if (in_length > 0) std::memcpy(in.data(), reply.data(), in_length);
  return UrbStatus::kOk;
}

UrbStatus RecorderDevice::StandardRequest(const UsbSetupPacket& setup,
                                          std::vector<std::uint8_t>& reply) {
  switch (setup.m_request) {
    case 0x00:  // GET_STATUS
      reply = {static_cast<std::uint8_t>((setup.m_requestType & 0x1F) == 0 ? 1 : 0), 0};
      return UrbStatus::kOk;
    case 0x01:  // CLEAR_FEATURE (endpoint halt: nothing is ever halted)
    case 0x03:  // SET_FEATURE
    case 0x05:  // SET_ADDRESS
      return UrbStatus::kOk;
    case 0x06:  // GET_DESCRIPTOR
      return Descriptor(setup.m_value >> 8, setup.m_value & 0xFF, reply);
    case 0x08:  // GET_CONFIGURATION
      reply = {m_configuration};
      return UrbStatus::kOk;
    case 0x09:  // SET_CONFIGURATION
      if (setup.m_value > 1) return UrbStatus::kStall;
      m_configuration = static_cast<std::uint8_t>(setup.m_value);
      return UrbStatus::kOk;
    case 0x0A:  // GET_INTERFACE
      reply = {0};
      return UrbStatus::kOk;
    case 0x0B:  // SET_INTERFACE
      return setup.m_value == 0 && setup.m_index == 0 ? UrbStatus::kOk : UrbStatus::kStall;
    default:
      return UrbStatus::kStall;
  }
}

UrbStatus RecorderDevice::Descriptor(int kind, int index, std::vector<std::uint8_t>& reply) const {
  if (kind == 1) {
    reply = DeviceDescriptor();
  } else if (kind == 2 && index == 0) {
    reply = ConfigDescriptor(false);
  } else if (kind == 3 && index < 4) {
    reply = StringDescriptor(index);
  } else if (kind == 6) {  // device qualifier
    reply = {10, 6, 0x00, 0x02, 0, 0, 0, 64, 1, 0};
  } else if (kind == 7 && index == 0) {
    reply = ConfigDescriptor(true);
  } else {
    return UrbStatus::kStall;
  }
  return UrbStatus::kOk;
}

UrbStatus RecorderDevice::VendorRequest(const UsbSetupPacket& setup,
                                        std::vector<std::uint8_t>& reply) {
  const bool to_host = (setup.m_requestType & kDeviceToHost) != 0;
  switch (setup.m_request) {
    case 0xB1:  // device information: bit 0 of byte 0 = high-speed packets
      if (!to_host) return UrbStatus::kStall;
      reply = {static_cast<std::uint8_t>(m_config.m_fullSpeed ? 0 : 1), 0, 0, 0};
      return UrbStatus::kOk;
    case 0xB3:  // reset the recorder's end of a pipe
      if (to_host || setup.m_value > 3) return UrbStatus::kStall;
      if (setup.m_value == 1) {
        std::lock_guard lock(m_mutex);
        m_commandFill = 0;
      }
      m_firmware.ResetPipe(setup.m_value);
      return UrbStatus::kOk;
    case 0xB4:  // bit 0x10: nothing is waiting on the bulk-in pipe
      if (!to_host) return UrbStatus::kStall;
      reply = {static_cast<std::uint8_t>(m_bulkIn.Empty() ? 0x10 : 0x00)};
      return UrbStatus::kOk;
    default:
      return UrbStatus::kStall;
  }
}

UrbStatus RecorderDevice::Out(std::uint8_t ep, std::span<const std::uint8_t> data) {
  if (ep != kCommandEndpoint && ep != kDataOutEndpoint) return UrbStatus::kStall;
  WaitStall(nullptr);
  if (ep == kCommandEndpoint) {
    TakeCommandBytes(data);
    return UrbStatus::kOk;
  }
  std::size_t pass = 0;
  const bool drop = CountForDrop(data.size(), pass);
  if (pass > 0) m_firmware.Data(data.first(pass));
  if (drop) return UrbStatus::kDisconnect;
  Throttle(data.size());
  return UrbStatus::kOk;
}

// Command blocks are 64 bytes; a longer transfer carries several, a shorter one waits for the
// rest.
void RecorderDevice::TakeCommandBytes(std::span<const std::uint8_t> data) {
  std::size_t i = 0;
  while (i < data.size()) {
    std::uint8_t block[64];
    {
      std::lock_guard lock(m_mutex);
      const std::size_t take = std::min(data.size() - i, 64 - m_commandFill);
      std::memcpy(m_command + m_commandFill, data.data() + i, take);
      m_commandFill += take;
      i += take;
      if (m_commandFill < 64) return;
      std::memcpy(block, m_command, 64);
      m_commandFill = 0;
      m_transferBytes = 0;
    }
    CountForFreeze(block[0]);
    m_firmware.Command(std::span<const std::uint8_t, 64>(block, 64));
    CountForStall();
  }
}

// The stall fault starts once its count of further command blocks has run out.
void RecorderDevice::CountForStall() {
  int stall_ms = 0;
  m_firmware.EditFaults([&](RecorderFaults& f) {
    if (f.m_stallMs <= 0) return;
    if (f.m_stallAfterCommands > 0) {
      --f.m_stallAfterCommands;
      return;
    }
    stall_ms = f.m_stallMs;
    f.m_stallMs = 0;
  });
  if (stall_ms > 0) {
    std::lock_guard lock(m_mutex);
    m_stallUntil = Clock::now() + std::chrono::milliseconds(stall_ms);
  }
}

void RecorderDevice::CountForFreeze(std::uint8_t code) {
  m_firmware.EditFaults([&](RecorderFaults& f) {
    if (f.m_freezeCode == 0 || f.m_freezeCode != code) return;
    if (f.m_freezeSkip > 0) {
      --f.m_freezeSkip;
      return;
    }
    f.m_freezeCode = 0;
    f.m_frozen = true;
  });
}

bool RecorderDevice::WaitWhileFrozen(std::chrono::milliseconds most) {
  auto frozen = [&] {
    bool on = false;
    m_firmware.EditFaults([&](RecorderFaults& f) { on = f.m_frozen; });
    return on;
  };
  std::unique_lock lock(m_mutex);
  return !m_cv.wait_for(lock, most, [&] { return !frozen(); });
}

void RecorderDevice::Thawed() {
  std::lock_guard lock(m_mutex);
  m_cv.notify_all();
}

bool RecorderDevice::CountForDrop(std::size_t bytes, std::size_t& within) {
  std::lock_guard lock(m_mutex);
  std::int64_t limit = -1;
  m_firmware.EditFaults([&](RecorderFaults& f) { limit = f.m_dropAfterBytes; });
  within = bytes;
  bool drop = false;
  if (limit >= 0 && m_transferBytes + bytes > static_cast<std::uint64_t>(limit)) {
    within = static_cast<std::size_t>(static_cast<std::uint64_t>(limit) - m_transferBytes);
    drop = true;
    m_firmware.EditFaults([](RecorderFaults& f) { f.m_dropAfterBytes = -1; });
  }
  m_transferBytes += within;
  return drop;
}

UrbStatus RecorderDevice::In(std::uint8_t ep, std::span<std::uint8_t> buffer, std::size_t& length,
                             const std::atomic<bool>& cancelled) {
  length = 0;
  if (ep != kStatusEndpoint && ep != kDataInEndpoint) return UrbStatus::kStall;
  if (!WaitStall(&cancelled)) return UrbStatus::kCancelled;
  // A transfer with no room for a packet ends at once, and whatever is queued stays queued for
  // the next one.
  if (buffer.empty()) return UrbStatus::kOk;
  if (ep == kStatusEndpoint) {
    StatusMessageInto(buffer, length);
    return UrbStatus::kOk;
  }
  const FillResult result = m_bulkIn.Fill(buffer, length, cancelled);
  if (result == FillResult::kCancelled) {
    length = 0;
    return UrbStatus::kCancelled;
  }
  if (result == FillResult::kReadError) return UrbStatus::kError;
  // The bytes have left the queue: the host gets them unless the connection drops.
  std::size_t within = 0;
  const bool drop = CountForDrop(length, within);
  m_firmware.Delivered(length);
  if (drop) return UrbStatus::kDisconnect;
  Throttle(length, &cancelled);
  return UrbStatus::kOk;
}

// The status pipe answers every read at once with the current status message.
void RecorderDevice::StatusMessageInto(std::span<std::uint8_t> buffer, std::size_t& length) {
  std::uint8_t message[8] = {};
  StoreLe32(message, static_cast<std::uint32_t>(m_firmware.Status()));
  std::size_t size = sizeof message;
  switch (m_firmware.Faults().m_statusMessage) {
    case StatusMessage::kZeroLength:
      size = 0;
      break;
    case StatusMessage::kTwoBytes:
      size = 2;
      break;
    case StatusMessage::kNormal:
      break;
  }
  length = std::min(size, buffer.size());
  std::memcpy(buffer.data(), message, length);
}

bool RecorderDevice::InNow(std::uint8_t ep, std::span<std::uint8_t> buffer, std::size_t& length,
                           UrbStatus& status) {
  length = 0;
  if (ep != kStatusEndpoint) return false;
  {
    // The stall is only ever set on the connection thread (by a command block), which is the
    // thread calling this, so it cannot start between this look and the read below.
    std::lock_guard lock(m_mutex);
    if (Clock::now() < m_stallUntil) return false;
  }
  static const std::atomic<bool> kNotCancelled{false};
  status = In(ep, buffer, length, kNotCancelled);
  return true;
}

void RecorderDevice::WakeIn(std::uint8_t ep) {
  if (ep == kDataInEndpoint) m_bulkIn.Wake();
  std::lock_guard lock(m_mutex);
  m_cv.notify_all();
}

void RecorderDevice::Attached() {
  {
    std::lock_guard lock(m_mutex);
    m_commandFill = 0;
    m_transferBytes = 0;
  }
  m_firmware.Attached();
}

void RecorderDevice::Detached() {
  {
    std::lock_guard lock(m_mutex);
    m_commandFill = 0;
  }
  m_firmware.Detached();
}

bool RecorderDevice::WaitStall(const std::atomic<bool>* cancelled) {
  std::unique_lock lock(m_mutex);
  while (Clock::now() < m_stallUntil) {
    if (cancelled && cancelled->load()) return false;
    m_cv.wait_until(lock, std::min(m_stallUntil, Clock::now() + std::chrono::milliseconds(20)));
  }
  return !(cancelled && cancelled->load());
}

void RecorderDevice::Throttle(std::size_t bytes, const std::atomic<bool>* cancelled) {
  if (m_config.m_rateMbPerS <= 0 || bytes == 0) return;
  Clock::time_point due;
  {
    std::unique_lock lock(m_mutex);
    const auto now = Clock::now();
    const auto cost = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(bytes) / (m_config.m_rateMbPerS * 1e6)));
    // The schedule is absolute, so the host's status reads between blocks do not slow the
    // rate down; after a longer pause it starts again from now instead of saving time up.
    m_rateNext = std::max(m_rateNext, now - std::chrono::milliseconds(50)) + cost;
    due = m_rateNext;
    if (cancelled != nullptr) {
      // WakeIn, which follows the unlink's flag, notifies the condition variable.
      m_cv.wait_until(lock, due, [&] { return cancelled->load(); });
      return;
    }
  }
  std::this_thread::sleep_until(due);
}

}  // namespace sim

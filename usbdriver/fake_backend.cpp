/*
 * Imitates a USB device and its backend in memory, so that driver code can run without hardware. A
 * test adds devices to the backend, prepares their replies, and afterwards reads back what was
 * called. Every device call is recorded before its outcome is decided, so refused calls show up
 * too. Each class guards its changing state with its own mutex, which is not recursive: no method
 * may call another locking method while holding it.
 */
#include "usbdriver/fake_backend.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "byte_order.h"
#include "usbdriver/driver_error.h"

namespace usbdriver {

FakeUsbDevice::FakeUsbDevice(std::uint16_t vendor, std::uint16_t product) {
  // bcdUSB 2.00, maximum packet size 64 on endpoint 0, one configuration; idVendor and
  // idProduct at bytes 8 and 10.
  m_deviceDescriptor = {18, 1, 0x00, 0x02, 0x00, 0x00, 0x00, 64, 0,
                        0,  0, 0,    0x00, 0x01, 0,    0,    0,  1};
  StoreLe16(&m_deviceDescriptor[8], vendor);
  StoreLe16(&m_deviceDescriptor[10], product);
  // The total length 46 is 9 bytes of configuration, 9 of interface and four endpoints of 7 bytes.
  // Sizes are little-endian, so 0x00, 0x02 is 512. Adding an endpoint means changing the total,
  // the endpoint count and the m_interface table below together.
  m_configDescriptor = {9,    2,    46,   0,    1, 1,    0,    0x80, 50,   9, 4,    0,
                        0,    4,    0xFF, 0,    0, 0,    7,    5,    0x81, 3, 0x00, 0x02,
                        1,    7,    5,    0x01, 2, 0x00, 0x02, 0,    7,    5, 0x82, 2,
                        0x00, 0x02, 0,    7,    5, 0x02, 2,    0x00, 0x02, 0};
  m_interface.m_number = 0;
  m_interface.m_endpoints = {{0x81, EndpointType::kInterrupt, 512, 1},
                             {0x01, EndpointType::kBulk, 512, 0},
                             {0x82, EndpointType::kBulk, 512, 0},
                             {0x02, EndpointType::kBulk, 512, 0}};
}

const InterfaceEndpoints* FakeUsbDevice::Interface(int number) const {
  return number == 0 ? &m_interface : nullptr;
}

void FakeUsbDevice::Record(Call call) {
  std::lock_guard lock(m_mutex);
  m_calls.push_back(std::move(call));
}

std::uint32_t FakeUsbDevice::Control(const SetupPacket& setup, void* data, std::uint32_t& done) {
  done = 0;
  Call call;
  call.m_setup = setup;
  const bool in = (setup.m_requestType & 0x80) != 0;
  // For a device-to-host request the buffer holds no input yet, so only host-to-device bytes are
  // copied into the record.
  if (!in && setup.m_length > 0) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    call.m_data.assign(p, p + setup.m_length);
  }
  Record(std::move(call));
  if (IsGone()) return SetErrorDetail(ENODEV, "fake device is gone");

  // Bits 5 and 6 of the request type tell standard (0), class (0x20) and vendor (0x40) requests
  // apart.
  const std::uint8_t type = setup.m_requestType & 0x60;
  if (type == 0x00) {
    auto reply = [&](const std::uint8_t* bytes, std::size_t size) {
      // A reply is cut to the length asked for, as on a real bus: asking for 9 bytes of the
      // 46-byte configuration gives done = 9.
      done = static_cast<std::uint32_t>(std::min<std::size_t>(size, setup.m_length));
      if (done > 0) std::memcpy(data, bytes, done);
      return 0u;
    };
    // The high byte of the value is the descriptor type, so 0x0100 asks for the device and 0x0200
    // for the configuration descriptor. The index in the low byte is not looked at.
    if (setup.m_request == 6 && (setup.m_value >> 8) == 1) {
      return reply(m_deviceDescriptor.data(), m_deviceDescriptor.size());
    }
    if (setup.m_request == 6 && (setup.m_value >> 8) == 2) {
      return reply(m_configDescriptor.data(), m_configDescriptor.size());
    }
    if (setup.m_request == 8) {
      const std::uint8_t configuration = 1;
      return reply(&configuration, 1);
    }
    if (setup.m_request == 0) {
      const std::uint8_t status[2] = {0, 0};
      return reply(status, 2);
    }
    return SetErrorDetail(EPIPE, "fake device stalled a standard request");
  }
  ControlHandler handler;
  {
    std::lock_guard lock(m_mutex);
    // The handler is copied under the lock and run after its release, so it may itself call
    // QueueIn, SetGone or Calls without deadlock.
    handler = m_handler;
  }
  if (!handler) return SetErrorDetail(EPIPE, "fake device stalled the request");
  return handler(setup, data, done);
}

std::uint32_t FakeUsbDevice::Transfer(const Endpoint& endpoint, void* data, std::uint32_t length,
                                      std::uint32_t& done) {
  done = 0;
  Call call;
  call.m_kind = Call::Kind::kTransfer;
  call.m_endpoint = endpoint.m_address;
  call.m_length = length;
  if (!endpoint.IsIn()) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    call.m_data.assign(p, p + length);
  }
  Record(std::move(call));
  if (IsGone()) return SetErrorDetail(ENODEV, "fake device is gone");
  // OUT data is accepted whole and at once; a test finds it in the recorded call.
  if (!endpoint.IsIn()) {
    done = length;
    return 0;
  }
  std::lock_guard lock(m_mutex);
  auto& queue = m_in[endpoint.m_address];
  if (queue.empty()) return 0;
  std::vector<std::uint8_t>& front = queue.front();
  // One queued block answers one transfer. If 10 bytes are queued and 4 asked for, 4 are delivered
  // and the other 6 go with the block.
  done = static_cast<std::uint32_t>(std::min<std::size_t>(front.size(), length));
  std::memcpy(data, front.data(), done);
  queue.pop_front();
  return 0;
}

// Transfers here never wait, so there is nothing to cancel. The call is only recorded, and
// succeeds even when the device is gone.
std::uint32_t FakeUsbDevice::Abort(std::uint8_t endpoint_address) {
  Call call;
  call.m_kind = Call::Kind::kAbort;
  call.m_endpoint = endpoint_address;
  Record(std::move(call));
  return 0;
}

std::uint32_t FakeUsbDevice::ClearHalt(std::uint8_t endpoint_address) {
  Call call;
  call.m_kind = Call::Kind::kClearHalt;
  call.m_endpoint = endpoint_address;
  Record(std::move(call));
  return IsGone() ? SetErrorDetail(ENODEV, "fake device is gone") : 0;
}

std::uint32_t FakeUsbDevice::ResetDevice() {
  Call call;
  call.m_kind = Call::Kind::kReset;
  Record(std::move(call));
  return IsGone() ? SetErrorDetail(ENODEV, "fake device is gone") : 0;
}

bool FakeUsbDevice::IsGone() const {
  std::lock_guard lock(m_mutex);
  return m_gone;
}

void FakeUsbDevice::SetControlHandler(ControlHandler handler) {
  std::lock_guard lock(m_mutex);
  m_handler = std::move(handler);
}

void FakeUsbDevice::QueueIn(std::uint8_t endpoint_address, std::vector<std::uint8_t> data) {
  std::lock_guard lock(m_mutex);
  m_in[endpoint_address].push_back(std::move(data));
}

void FakeUsbDevice::SetGone(bool gone) {
  std::lock_guard lock(m_mutex);
  m_gone = gone;
}

// Returns a copy, so the caller can walk through it while other threads go on recording.
std::vector<FakeUsbDevice::Call> FakeUsbDevice::Calls() const {
  std::lock_guard lock(m_mutex);
  return m_calls;
}

void FakeUsbDevice::ClearCalls() {
  std::lock_guard lock(m_mutex);
  m_calls.clear();
}

void FakeUsbBackend::ListDevices(std::vector<std::string>& locators) {
  std::lock_guard lock(m_mutex);
  for (const auto& [locator, device] : m_devices) locators.push_back(locator);
}

std::shared_ptr<UsbDevice> FakeUsbBackend::Open(const std::string& locator) {
  std::lock_guard lock(m_mutex);
  // Noted before the outcome is known, so refused and unknown locators are counted as well.
  m_opens.push_back(locator);
  // Checked ahead of the device list, so a locator marked as failing gives EACCES even if no
  // device was added under it.
  if (std::find(m_failing.begin(), m_failing.end(), locator) != m_failing.end()) {
    SetErrorDetail(EACCES, "fake device " + locator + " refuses to open");
    return nullptr;
  }
  for (const auto& [name, device] : m_devices) {
    // Each open hands out the same object the test added, so queued data and recorded calls are
    // shared between opens. If a locator was added twice, the first device wins.
    if (name == locator) return device;
  }
  SetErrorDetail(ENOENT, "no fake device " + locator);
  return nullptr;
}

void FakeUsbBackend::Add(const std::string& locator, std::shared_ptr<FakeUsbDevice> device) {
  std::lock_guard lock(m_mutex);
  m_devices.emplace_back(locator, std::move(device));
}

void FakeUsbBackend::SetOpenFails(const std::string& locator, bool fails) {
  std::lock_guard lock(m_mutex);
  // Removing old entries first keeps at most one per locator, so a single call with false undoes
  // any number with true.
  m_failing.erase(std::remove(m_failing.begin(), m_failing.end(), locator), m_failing.end());
  if (fails) m_failing.push_back(locator);
}

std::vector<std::string> FakeUsbBackend::Opens() const {
  std::lock_guard lock(m_mutex);
  return m_opens;
}

}  // namespace usbdriver

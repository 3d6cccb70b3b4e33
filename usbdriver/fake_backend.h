#pragma once
// A backend of software devices for tests: each FakeUsbDevice answers the standard requests
// from its descriptors, hands vendor and class requests to a handler the test sets, serves IN
// transfers from queued data, and records every call it receives.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "usbdriver/usb_backend.h"

namespace usbdriver {

class FakeUsbDevice final : public UsbDevice {
 public:
  struct Call {
    enum class Kind : std::uint8_t { kControl, kTransfer, kAbort, kClearHalt, kReset };
    Kind m_kind = Kind::kControl;
    SetupPacket m_setup;               // kControl
    std::uint8_t m_endpoint = 0;       // kTransfer, kAbort, kClearHalt
    std::uint32_t m_length = 0;        // kTransfer: bytes asked for or given
    std::vector<std::uint8_t> m_data;  // host-to-device data stage or OUT data
  };

  using ControlHandler =
      std::function<std::uint32_t(const SetupPacket&, void* data, std::uint32_t& done)>;

  // A device with the recorder's layout: interface 0 with endpoints 0x81 (interrupt, status),
  // 0x01 (bulk, commands), 0x82 (bulk in), 0x02 (bulk out), 512-byte packets.
  FakeUsbDevice(std::uint16_t vendor, std::uint16_t product);

  const InterfaceEndpoints* Interface(int number) const override;
  std::uint32_t Control(const SetupPacket& setup, void* data, std::uint32_t& done) override;
  std::uint32_t Transfer(const Endpoint& endpoint, void* data, std::uint32_t length,
                         std::uint32_t& done) override;
  std::uint32_t Abort(std::uint8_t endpoint_address) override;
  std::uint32_t ClearHalt(std::uint8_t endpoint_address) override;
  std::uint32_t ResetDevice() override;
  bool IsGone() const override;

  // Vendor and class requests go to the handler; without one they stall (EPIPE).
  void SetControlHandler(ControlHandler handler);
  // Data for the next IN transfers of `endpoint_address`; a transfer with nothing queued
  // returns 0 bytes at once.
  void QueueIn(std::uint8_t endpoint_address, std::vector<std::uint8_t> data);
  void SetGone(bool gone);

  std::vector<Call> Calls() const;
  void ClearCalls();

  std::vector<std::uint8_t> m_deviceDescriptor;  // 18 bytes
  std::vector<std::uint8_t> m_configDescriptor;

 private:
  void Record(Call call);

  InterfaceEndpoints m_interface;
  mutable std::mutex m_mutex;  // guards the members below
  ControlHandler m_handler;
  std::map<std::uint8_t, std::deque<std::vector<std::uint8_t>>> m_in;
  std::vector<Call> m_calls;
  bool m_gone = false;
};

class FakeUsbBackend final : public UsbBackend {
 public:
  const char* Name() const override { return "fake"; }
  void ListDevices(std::vector<std::string>& locators) override;
  std::shared_ptr<UsbDevice> Open(const std::string& locator) override;

  // Adds a device under `locator` (listed in the order added).
  void Add(const std::string& locator, std::shared_ptr<FakeUsbDevice> device);
  // Makes opens of `locator` fail with EACCES.
  void SetOpenFails(const std::string& locator, bool fails);
  // Locators passed to Open, in order.
  std::vector<std::string> Opens() const;

 private:
  mutable std::mutex m_mutex;
  std::vector<std::pair<std::string, std::shared_ptr<FakeUsbDevice>>> m_devices;
  std::vector<std::string> m_failing;
  std::vector<std::string> m_opens;
};

}  // namespace usbdriver

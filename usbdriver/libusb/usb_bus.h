#pragma once
// The transfer layer under the libusb backend: the few bus operations the backend needs, with
// results of its own. LibusbBus implements it over libusb-1.0; tests put a fake in its place
// to check the backend's translation without a USB bus.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace usbdriver {

enum class BusResult : std::uint8_t {
  kOk,
  kIo,
  kInvalid,
  kAccess,
  kNoDevice,
  kNotFound,
  kBusy,
  kTimeout,
  kOverflow,
  kStall,
  kCancelled,
  kNoMemory,
  kNotSupported,
  kOther,
};

struct UsbBusDevice {
  std::string m_locator;  // "<bus>-<port>[.<port>...]", e.g. "1-4.2"
  std::uint16_t m_vendor = 0;
  std::uint16_t m_product = 0;
};

// One opened device with its interface claimed. Calls may come from several threads at once;
// a transfer blocks until it completes, is cancelled, or the device goes away.
class UsbBusSession {
 public:
  virtual ~UsbBusSession() = default;  // releases the interface and closes the device

  // The whole active configuration descriptor.
  virtual BusResult ConfigDescriptor(std::vector<std::uint8_t>& bytes) = 0;
  virtual BusResult Control(std::uint8_t request_type, std::uint8_t request, std::uint16_t value,
                            std::uint16_t index, std::uint8_t* data, std::uint16_t length,
                            std::uint32_t& done) = 0;
  virtual BusResult Bulk(std::uint8_t endpoint, std::uint8_t* data, std::uint32_t length,
                         std::uint32_t& done) = 0;
  virtual BusResult Interrupt(std::uint8_t endpoint, std::uint8_t* data, std::uint32_t length,
                              std::uint32_t& done) = 0;
  // Cancels the transfers in progress on the endpoint (they end with kCancelled).
  virtual BusResult Cancel(std::uint8_t endpoint) = 0;
  virtual BusResult ClearHalt(std::uint8_t endpoint) = 0;
  virtual BusResult Reset() = 0;
};

class UsbBus {
 public:
  virtual ~UsbBus() = default;
  // The devices on the bus now; kOk with an empty list, or an error, when there is no bus.
  virtual BusResult List(std::vector<UsbBusDevice>& devices) = 0;
  // Opens the device at `locator` and claims `interface_number`.
  virtual std::unique_ptr<UsbBusSession> Open(const std::string& locator, int interface_number,
                                              BusResult& result) = 0;
};

}  // namespace usbdriver

#pragma once
// One device opened through libusb with its interface claimed. Bulk and interrupt transfers
// are submitted asynchronously and waited for on the calling thread, so that an abort from
// another thread can cancel them; their transfer objects are reused, not allocated per call.

#include <mutex>
#include <vector>

#include "usbdriver/libusb/usb_bus.h"

struct libusb_context;
struct libusb_device_handle;
struct libusb_transfer;

namespace usbdriver {

class LibusbSession final : public UsbBusSession {
 public:
  // Transfers that get no answer within `timeout_ms` end with kTimeout.
  LibusbSession(libusb_context* context, libusb_device_handle* handle, int interface_number,
                unsigned timeout_ms);
  ~LibusbSession() override;
  LibusbSession(const LibusbSession&) = delete;
  LibusbSession& operator=(const LibusbSession&) = delete;

  BusResult ConfigDescriptor(std::vector<std::uint8_t>& bytes) override;
  BusResult Control(std::uint8_t request_type, std::uint8_t request, std::uint16_t value,
                    std::uint16_t index, std::uint8_t* data, std::uint16_t length,
                    std::uint32_t& done) override;
  BusResult Bulk(std::uint8_t endpoint, std::uint8_t* data, std::uint32_t length,
                 std::uint32_t& done) override;
  BusResult Interrupt(std::uint8_t endpoint, std::uint8_t* data, std::uint32_t length,
                      std::uint32_t& done) override;
  BusResult Cancel(std::uint8_t endpoint) override;
  BusResult ClearHalt(std::uint8_t endpoint) override;
  BusResult Reset() override;

 private:
  BusResult Submit(bool interrupt, std::uint8_t endpoint, std::uint8_t* data, std::uint32_t length,
                   std::uint32_t& done);

  libusb_context* const m_context;
  libusb_device_handle* const m_handle;
  const int m_interface;
  const unsigned m_timeoutMs;
  std::mutex m_mutex;                      // guards the two lists
  std::vector<libusb_transfer*> m_free;    // finished transfer objects for reuse
  std::vector<libusb_transfer*> m_active;  // transfers in flight (for Cancel)
};

}  // namespace usbdriver

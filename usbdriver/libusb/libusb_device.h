#pragma once
// One device opened through the libusb backend: the driver's requests passed to its bus
// session, bulk or interrupt by the endpoint's type.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "usbdriver/libusb/usb_bus.h"
#include "usbdriver/usb_backend.h"

namespace usbdriver {

class LibusbDevice final : public UsbDevice {
 public:
  LibusbDevice(std::string locator, std::unique_ptr<UsbBusSession> session,
               std::vector<InterfaceEndpoints> interfaces);

  const InterfaceEndpoints* Interface(int number) const override;
  std::uint32_t Control(const SetupPacket& setup, void* data, std::uint32_t& done) override;
  std::uint32_t Transfer(const Endpoint& endpoint, void* data, std::uint32_t length,
                         std::uint32_t& done) override;
  std::uint32_t Abort(std::uint8_t endpoint_address) override;
  std::uint32_t ClearHalt(std::uint8_t endpoint_address) override;
  std::uint32_t ResetDevice() override;
  bool IsGone() const override { return m_gone.load(); }

 private:
  // 0 for kOk; else records the failure of `what` and returns its code.
  std::uint32_t Report(BusResult result, const char* what);

  const std::string m_locator;
  const std::unique_ptr<UsbBusSession> m_session;
  const std::vector<InterfaceEndpoints> m_interfaces;
  std::atomic<bool> m_gone{false};
};

}  // namespace usbdriver

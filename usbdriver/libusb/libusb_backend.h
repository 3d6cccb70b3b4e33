#pragma once
// The libusb-1.0 backend: a recorder plugged into this machine. It lists the devices whose
// vendor id is in the settings' list, opens one with interface 0 claimed, and maps the pipes to
// the interface's endpoints in descriptor order. A device's locator is its bus and port path
// ("1-4.2").

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "usbdriver/driver_settings.h"
#include "usbdriver/libusb/usb_bus.h"
#include "usbdriver/usb_backend.h"

namespace usbdriver {

class LibusbBackend final : public UsbBackend {
 public:
  LibusbBackend(std::shared_ptr<UsbBus> bus, std::vector<std::uint16_t> vendor_ids);

  const char* Name() const override { return "libusb"; }
  void ListDevices(std::vector<std::string>& locators) override;
  std::shared_ptr<UsbDevice> Open(const std::string& locator) override;

 private:
  const std::shared_ptr<UsbBus> m_bus;
  const std::vector<std::uint16_t> m_vendorIds;
};

// The backend over the system's libusb.
std::shared_ptr<UsbBackend> CreateLibusbBackend(
    const std::vector<std::uint16_t>& vendor_ids,
    std::chrono::milliseconds transfer_timeout = kDefaultTransferTimeout);

// The errno-style code of a bus result, and a readable reason.
std::uint32_t BusErrorCode(BusResult result);
const char* BusErrorText(BusResult result);

}  // namespace usbdriver

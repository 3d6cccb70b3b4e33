#pragma once
// The USB/IP client backend: the devices exported by the configured USB/IP servers. A device's
// locator is "<host>:<port>#<busid>", e.g. "127.0.0.1:3240#1-1".

#include <chrono>
#include <string>
#include <vector>

#include "usbdriver/driver_settings.h"
#include "usbdriver/usb_backend.h"
#include "usbdriver/usbip/usbip_protocol.h"

namespace usbdriver {

class UsbIpBackend final : public UsbBackend {
 public:
  // Each transfer of the devices opened here waits at most `transfer_timeout` for its answer.
  explicit UsbIpBackend(std::vector<std::string> servers,
                        std::chrono::milliseconds transfer_timeout = kDefaultTransferTimeout);

  const char* Name() const override { return "usbip"; }
  void ListDevices(std::vector<std::string>& locators) override;
  std::shared_ptr<UsbDevice> Open(const std::string& locator) override;

  // The device list of one server; false with the error recorded when it cannot be read.
  static bool QueryDevices(const std::string& server, std::vector<usbip::DeviceRecord>& devices);

 private:
  const std::vector<std::string> m_servers;
  const std::chrono::milliseconds m_transferTimeout;
};

}  // namespace usbdriver

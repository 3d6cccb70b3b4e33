#pragma once
// The bus layer over the system's libusb-1.0. The library context is created on first use; a
// machine without a USB bus gives an empty device list.

#include <chrono>
#include <mutex>

#include "usbdriver/driver_settings.h"
#include "usbdriver/libusb/usb_bus.h"

struct libusb_context;

namespace usbdriver {

class LibusbBus final : public UsbBus {
 public:
  // Every transfer of the devices opened here fails with kTimeout once `transfer_timeout`
  // has passed without an answer.
  explicit LibusbBus(std::chrono::milliseconds transfer_timeout = kDefaultTransferTimeout);
  ~LibusbBus() override;
  LibusbBus(const LibusbBus&) = delete;
  LibusbBus& operator=(const LibusbBus&) = delete;

  BusResult List(std::vector<UsbBusDevice>& devices) override;
  std::unique_ptr<UsbBusSession> Open(const std::string& locator, int interface_number,
                                      BusResult& result) override;

  // The bus result of a libusb error code.
  static BusResult FromLibusb(int code);

 private:
  libusb_context* Context(BusResult& result);

  const std::chrono::milliseconds m_transferTimeout;
  std::mutex m_mutex;  // guards the context's creation
  libusb_context* m_context = nullptr;
  bool m_initFailed = false;
};

}  // namespace usbdriver

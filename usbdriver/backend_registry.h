#pragma once
// The one place that decides which backends the driver uses: those named by the settings
// (TAVI_USB_BACKENDS, default "usbip,libusb"), in that order.

#include <memory>
#include <vector>

#include "usbdriver/driver_settings.h"
#include "usbdriver/usb_backend.h"

namespace usbdriver {

std::vector<std::shared_ptr<UsbBackend>> CreateBackends(const DriverSettings& settings);

}  // namespace usbdriver

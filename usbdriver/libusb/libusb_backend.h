#pragma once
// The libusb-1.0 backend: a recorder plugged into this machine.

#include <cstdint>
#include <memory>
#include <vector>

#include "usbdriver/usb_backend.h"

namespace usbdriver {

// Devices whose vendor id is in `vendor_ids`, over the system's libusb.
std::shared_ptr<UsbBackend> CreateLibusbBackend(const std::vector<std::uint16_t>& vendor_ids);

}  // namespace usbdriver

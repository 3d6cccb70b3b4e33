/*
 * Turns the backend names in the settings into backend objects, all given the same transfer
 * timeout.
 */
#include "usbdriver/backend_registry.h"

#include "usbdriver/libusb/libusb_backend.h"
#include "usbdriver/usbip/usbip_backend.h"

namespace usbdriver {

std::vector<std::shared_ptr<UsbBackend>> CreateBackends(const DriverSettings& settings) {
  std::vector<std::shared_ptr<UsbBackend>> backends;
  for (const auto& name : settings.m_backends) {
    if (name == "usbip") {
      backends.push_back(
          std::make_shared<UsbIpBackend>(settings.m_usbipServers, settings.m_transferTimeout));
    } else if (name == "libusb") {
      backends.push_back(CreateLibusbBackend(settings.m_vendorIds, settings.m_transferTimeout));
    }
  }
  // Empty when no name matched, since an unknown name is skipped without an error; a name listed
  // twice gives two entries.
  return backends;
}

}  // namespace usbdriver

#pragma once
// Hooks for tests and tools that put their own backend under the driver or watch what reaches
// it. Not used by the controller.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "usbdriver/usb_backend.h"
#include "usbdriver/usb_driver.h"

namespace usbdriver {

// Sees every Open path and I/O control request as the caller passed them, before the driver
// acts on them. Called on the caller's thread.
class DriverObserver {
 public:
  virtual ~DriverObserver() = default;
  virtual void OnOpen(const std::string& /*path*/) {}
  virtual void OnIoControl(Handle /*handle*/, std::uint32_t /*code*/, const void* /*in*/,
                           std::uint32_t /*in_length*/, std::uint32_t /*out_length*/) {}
};

// Replaces the backends the driver enumerates and opens (instead of the configured ones).
// Handles already open stay on their devices.
void UseBackends(std::vector<std::shared_ptr<UsbBackend>> backends);
// Goes back to the backends of the settings (read again on next use).
void UseConfiguredBackends();
// Installs an observer (null to remove); the caller keeps it alive while installed.
void SetObserver(DriverObserver* observer);
// Handles currently open.
std::size_t OpenHandleCount();

}  // namespace usbdriver

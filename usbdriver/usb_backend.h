#pragma once
// The backends of the user-space USB driver. A backend lists the devices it can reach and opens
// one to a UsbDevice; the driver (usb_driver.cpp) turns paths, handles and I/O control codes
// into these calls, so a backend only moves standard USB requests and pipe data.
//
// Results are 0 on success or an errno-style code; a failing call also records the reason with
// SetErrorDetail (driver_error.h) on the calling thread, so the caller's ErrorText shows it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace usbdriver {

// An 8-byte USB setup packet.
struct SetupPacket {
  std::uint8_t m_requestType = 0;  // bmRequestType
  std::uint8_t m_request = 0;      // bRequest
  std::uint16_t m_value = 0;
  std::uint16_t m_index = 0;
  std::uint16_t m_length = 0;  // wLength: the data stage
};

enum class EndpointType : std::uint8_t {
  kControl = 0,
  kIsochronous = 1,
  kBulk = 2,
  kInterrupt = 3
};

struct Endpoint {
  std::uint8_t m_address = 0;  // bEndpointAddress: number, bit 7 set for IN
  EndpointType m_type = EndpointType::kBulk;
  std::uint16_t m_maxPacket = 0;
  std::uint8_t m_interval = 0;

  bool IsIn() const { return (m_address & 0x80) != 0; }
};

// The endpoints of one interface (alternate setting 0) in descriptor order: pipe n is the n-th.
struct InterfaceEndpoints {
  std::uint8_t m_number = 0;
  std::vector<Endpoint> m_endpoints;
};

// One opened device, shared by every handle opened on its path (device and pipes). All
// operations may be called from any thread at once; a transfer blocked on one endpoint does not
// hold up the others.
class UsbDevice {
 public:
  virtual ~UsbDevice() = default;

  // Endpoints of interface `number`; null when the configuration has no such interface.
  virtual const InterfaceEndpoints* Interface(int number) const = 0;

  // One control transfer on endpoint 0. `data` holds setup.m_length bytes: sent for a
  // host-to-device request, filled for a device-to-host one; `done` gets the data-stage count.
  virtual std::uint32_t Control(const SetupPacket& setup, void* data, std::uint32_t& done) = 0;

  // One bulk or interrupt transfer of up to `length` bytes on `endpoint`, direction by its
  // address; blocks until the device completes it, it is aborted, the device is lost, or the
  // driver's transfer time-out has passed (ETIMEDOUT, "the recorder does not answer"; control
  // transfers too).
  virtual std::uint32_t Transfer(const Endpoint& endpoint, void* data, std::uint32_t length,
                                 std::uint32_t& done) = 0;

  // Cancels the transfers pending on the endpoint; they fail with ECANCELED soon after. Does
  // not wait for them, so that a user-interface thread may call it.
  virtual std::uint32_t Abort(std::uint8_t endpoint_address) = 0;

  // Clears a halt of the endpoint (CLEAR_FEATURE(ENDPOINT_HALT)) and resets its data toggle.
  virtual std::uint32_t ClearHalt(std::uint8_t endpoint_address) = 0;

  // Resets the device (a port reset).
  virtual std::uint32_t ResetDevice() = 0;

  // True once the device can no longer be used (connection lost, unplugged): a new open of its
  // path then opens it afresh instead of sharing this object.
  virtual bool IsGone() const = 0;
};

class UsbBackend {
 public:
  virtual ~UsbBackend() = default;

  // The backend's name, the first element of its device paths ("usbip", "libusb", "fake").
  virtual const char* Name() const = 0;

  // Appends the locators of the devices present now (no '\' in them). Any thread.
  virtual void ListDevices(std::vector<std::string>& locators) = 0;

  // Opens the device named by `locator`; null on failure (error recorded). Any thread.
  virtual std::shared_ptr<UsbDevice> Open(const std::string& locator) = 0;
};

}  // namespace usbdriver

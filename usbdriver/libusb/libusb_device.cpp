/*
 * Turns a device's requests into calls on its bus session and each bus result into the driver's
 * error code. Every request passes its outcome through Report, which records a failure's text and
 * notes the loss of the device. Transfer picks the session call by endpoint type and then blocks
 * in it, while Abort, called from another thread, ends that wait.
 */
#include "usbdriver/libusb/libusb_device.h"

#include <cstdio>

#include "usbdriver/driver_error.h"
#include "usbdriver/libusb/libusb_backend.h"

namespace usbdriver {

LibusbDevice::LibusbDevice(std::string locator, std::unique_ptr<UsbBusSession> session,
                           std::vector<InterfaceEndpoints> interfaces)
    : m_locator(std::move(locator)),
      m_session(std::move(session)),
      m_interfaces(std::move(interfaces)) {}

const InterfaceEndpoints* LibusbDevice::Interface(int number) const {
  for (const auto& i : m_interfaces) {
    // The pointer leads into m_interfaces, which is const, so it stays valid for as long as the
    // device object lives.
    if (i.m_number == number) return &i;
  }
  return nullptr;
}

std::uint32_t LibusbDevice::Report(BusResult result, const char* what) {
  if (result == BusResult::kOk) return 0;
  // The flag is never cleared: one kNoDevice from any request makes IsGone true for good, and the
  // next open of the path gets a new object.
  if (result == BusResult::kNoDevice) m_gone.store(true);
  return SetErrorDetail(BusErrorCode(result),
                        "USB device " + m_locator + ": " + what + ": " + BusErrorText(result));
}

std::uint32_t LibusbDevice::Control(const SetupPacket& setup, void* data, std::uint32_t& done) {
  done = 0;
  return Report(
      m_session->Control(setup.m_requestType, setup.m_request, setup.m_value, setup.m_index,
                         static_cast<std::uint8_t*>(data), setup.m_length, done),
      "control request");
}

std::uint32_t LibusbDevice::Transfer(const Endpoint& endpoint, void* data, std::uint32_t length,
                                     std::uint32_t& done) {
  done = 0;
  auto* bytes = static_cast<std::uint8_t*>(data);
  char what[48];
  std::snprintf(what, sizeof what, "transfer on endpoint 0x%02X", endpoint.m_address);
  switch (endpoint.m_type) {
    case EndpointType::kBulk:
      return Report(m_session->Bulk(endpoint.m_address, bytes, length, done), what);
    case EndpointType::kInterrupt:
      return Report(m_session->Interrupt(endpoint.m_address, bytes, length, done), what);
    // Control and isochronous endpoints are refused here without touching the bus, with done left
    // at 0.
    default:
      return Report(BusResult::kNotSupported, what);
  }
}

std::uint32_t LibusbDevice::Abort(std::uint8_t endpoint_address) {
  return Report(m_session->Cancel(endpoint_address), "abort");
}

std::uint32_t LibusbDevice::ClearHalt(std::uint8_t endpoint_address) {
  return Report(m_session->ClearHalt(endpoint_address), "pipe reset");
}

std::uint32_t LibusbDevice::ResetDevice() {
  return Report(m_session->Reset(), "device reset");
}

}  // namespace usbdriver

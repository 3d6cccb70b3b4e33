/*
 * Turns a USB bus layer into a driver backend that lists devices by vendor id and opens one as a
 * ready LibusbDevice. Open works in a fixed order: a session with interface 0, the configuration
 * descriptor read through that session, the endpoints parsed from it, then the device that takes
 * over both. A failure at any of these steps records a code and a text through SetErrorDetail and
 * returns null.
 */
#include "usbdriver/libusb/libusb_backend.h"

#include <algorithm>
#include <cerrno>

#include "usbdriver/config_descriptor.h"
#include "usbdriver/driver_error.h"
#include "usbdriver/libusb/libusb_bus.h"
#include "usbdriver/libusb/libusb_device.h"

namespace usbdriver {

// EIO stands for kIo, kOther and any value outside the enumeration, which reaches the last return.
std::uint32_t BusErrorCode(BusResult result) {
  switch (result) {
    case BusResult::kOk:
      return 0;
    case BusResult::kIo:
      return EIO;
    case BusResult::kInvalid:
      return EINVAL;
    case BusResult::kAccess:
      return EACCES;
    case BusResult::kNoDevice:
      return ENODEV;
    case BusResult::kNotFound:
      return ENOENT;
    case BusResult::kBusy:
      return EBUSY;
    case BusResult::kTimeout:
      return ETIMEDOUT;
    case BusResult::kOverflow:
      return EOVERFLOW;
    case BusResult::kStall:
      return EPIPE;
    case BusResult::kCancelled:
      return ECANCELED;
    case BusResult::kNoMemory:
      return ENOMEM;
    case BusResult::kNotSupported:
      return ENOTSUP;
    case BusResult::kOther:
      return EIO;
  }
  return EIO;
}

// The texts are string literals, so the pointer stays valid and is not freed. They are worded to
// end a message such as "Cannot open USB device 1-4.2: the device is in use by another program".
const char* BusErrorText(BusResult result) {
  switch (result) {
    case BusResult::kOk:
      return "success";
    case BusResult::kIo:
      return "input/output error";
    case BusResult::kInvalid:
      return "invalid request";
    case BusResult::kAccess:
      return "permission denied (install packaging/60-tavictrl.rules so that the desktop user "
             "may open the recorder)";
    case BusResult::kNoDevice:
      return "the device has been unplugged";
    case BusResult::kNotFound:
      return "no such device";
    case BusResult::kBusy:
      return "the device is in use by another program";
    case BusResult::kTimeout:
      return "the recorder does not answer";
    case BusResult::kOverflow:
      return "the device sent more data than asked for";
    case BusResult::kStall:
      return "the device stalled the request";
    case BusResult::kCancelled:
      return "the transfer was aborted";
    case BusResult::kNoMemory:
      return "out of memory";
    case BusResult::kNotSupported:
      return "not supported";
    case BusResult::kOther:
      return "USB error";
  }
  return "USB error";
}

LibusbBackend::LibusbBackend(std::shared_ptr<UsbBus> bus, std::vector<std::uint16_t> vendor_ids)
    : m_bus(std::move(bus)), m_vendorIds(std::move(vendor_ids)) {}

void LibusbBackend::ListDevices(std::vector<std::string>& locators) {
  std::vector<UsbBusDevice> devices;
  if (m_bus->List(devices) != BusResult::kOk) return;  // no bus: no devices
  for (const auto& d : devices) {
    // A backslash starts the pipe suffix of a device path, and FormatDevicePath gives no path for
    // a locator that is empty or holds one, so such devices are left out.
    if (std::find(m_vendorIds.begin(), m_vendorIds.end(), d.m_vendor) != m_vendorIds.end() &&
        !d.m_locator.empty() && d.m_locator.find('\\') == std::string::npos) {
      locators.push_back(d.m_locator);
    }
  }
}

std::shared_ptr<UsbDevice> LibusbBackend::Open(const std::string& locator) {
  BusResult result = BusResult::kOk;
  auto session = m_bus->Open(locator, 0, result);
  if (session == nullptr) {
    // A null session must not be recorded with code 0, which would read as success.
    if (result == BusResult::kOk) result = BusResult::kNotFound;
    SetErrorDetail(BusErrorCode(result),
                   "Cannot open USB device " + locator + ": " + BusErrorText(result));
    return nullptr;
  }
  std::vector<std::uint8_t> config;
  // From here on, an early return destroys the session, which releases the interface and closes
  // the device.
  result = session->ConfigDescriptor(config);
  if (result != BusResult::kOk) {
    SetErrorDetail(
        BusErrorCode(result),
        "USB device " + locator + ": cannot read its configuration: " + BusErrorText(result));
    return nullptr;
  }
  std::vector<InterfaceEndpoints> interfaces;
  std::string error;
  if (!ParseConfigDescriptor(config.data(), config.size(), interfaces, error)) {
    // The read worked but the bytes do not parse, hence EPROTO, a code BusErrorCode does not
    // produce.
    SetErrorDetail(EPROTO,
                   "USB device " + locator + ": bad configuration descriptor (" + error + ")");
    return nullptr;
  }
  return std::make_shared<LibusbDevice>(locator, std::move(session), std::move(interfaces));
}

std::shared_ptr<UsbBackend> CreateLibusbBackend(const std::vector<std::uint16_t>& vendor_ids,
                                                std::chrono::milliseconds transfer_timeout) {
  // The timeout goes to the bus, which hands it to each session it opens. Nothing touches USB yet:
  // libusb starts at the first List or Open.
  return std::make_shared<LibusbBackend>(std::make_shared<LibusbBus>(transfer_timeout), vendor_ids);
}

}  // namespace usbdriver

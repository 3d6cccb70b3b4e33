/*
 * Wraps one libusb context and finds devices by their place on the bus. List and Open both get the
 * context from Context, which starts the library once, and both walk a fresh device list with
 * LocatorOf as the key, so a locator from List works in Open while the device stays in its port.
 * Open claims the interface and hands the handle to a LibusbSession, which then owns it.
 */
#include "usbdriver/libusb/libusb_bus.h"

#include <libusb.h>

#include "usbdriver/libusb/libusb_session.h"

namespace usbdriver {
namespace {

// Joins the bus number and the port chain: bus 1 with ports 4 and 2 gives "1-4.2". A root hub has
// no ports and gives just "1"; a negative count from libusb skips the loop too.
std::string LocatorOf(libusb_device* device) {
  std::uint8_t ports[8];
  const int n = libusb_get_port_numbers(device, ports, sizeof ports);
  std::string locator = std::to_string(libusb_get_bus_number(device));
  for (int i = 0; i < n; ++i) {
    locator.push_back(i == 0 ? '-' : '.');
    locator.append(std::to_string(ports[i]));
  }
  return locator;
}

}  // namespace

LibusbBus::LibusbBus(std::chrono::milliseconds transfer_timeout)
    : m_transferTimeout(transfer_timeout) {}

LibusbBus::~LibusbBus() {
  // Sessions keep this context as a plain pointer, so they must be gone before the bus is.
  if (m_context != nullptr) libusb_exit(m_context);
}

BusResult LibusbBus::FromLibusb(int code) {
  switch (code) {
    case LIBUSB_SUCCESS:
      return BusResult::kOk;
    case LIBUSB_ERROR_IO:
      return BusResult::kIo;
    case LIBUSB_ERROR_INVALID_PARAM:
      return BusResult::kInvalid;
    case LIBUSB_ERROR_ACCESS:
      return BusResult::kAccess;
    case LIBUSB_ERROR_NO_DEVICE:
      return BusResult::kNoDevice;
    case LIBUSB_ERROR_NOT_FOUND:
      return BusResult::kNotFound;
    case LIBUSB_ERROR_BUSY:
      return BusResult::kBusy;
    case LIBUSB_ERROR_TIMEOUT:
      return BusResult::kTimeout;
    case LIBUSB_ERROR_OVERFLOW:
      return BusResult::kOverflow;
    case LIBUSB_ERROR_PIPE:
      return BusResult::kStall;
    case LIBUSB_ERROR_INTERRUPTED:
      return BusResult::kCancelled;
    case LIBUSB_ERROR_NO_MEM:
      return BusResult::kNoMemory;
    case LIBUSB_ERROR_NOT_SUPPORTED:
      return BusResult::kNotSupported;
    default:
      // Some libusb calls return a byte count on success, so a positive code is kOk.
      return code >= 0 ? BusResult::kOk : BusResult::kOther;
  }
}

libusb_context* LibusbBus::Context(BusResult& result) {
  std::lock_guard lock(m_mutex);
  result = BusResult::kOk;
  // A failed start is not tried again: the first call returns libusb's reason, later ones
  // kNotFound. The lock keeps two threads from each creating a context.
  if (m_context == nullptr && !m_initFailed) {
    const int rc = libusb_init(&m_context);
    if (rc != LIBUSB_SUCCESS) {
      // No usable USB bus (no usbfs, a container): remember it and report no devices.
      m_context = nullptr;
      m_initFailed = true;
      result = FromLibusb(rc);
    }
  }
  if (m_context == nullptr && result == BusResult::kOk) result = BusResult::kNotFound;
  return m_context;
}

BusResult LibusbBus::List(std::vector<UsbBusDevice>& devices) {
  devices.clear();
  BusResult result = BusResult::kOk;
  libusb_context* context = Context(result);
  if (context == nullptr) return result;
  libusb_device** list = nullptr;
  const ssize_t count = libusb_get_device_list(context, &list);
  if (count < 0) return FromLibusb(static_cast<int>(count));
  for (ssize_t i = 0; i < count; ++i) {
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(list[i], &descriptor) != LIBUSB_SUCCESS) continue;
    devices.push_back({LocatorOf(list[i]), descriptor.idVendor, descriptor.idProduct});
  }
  libusb_free_device_list(list, 1);
  return BusResult::kOk;
}

std::unique_ptr<UsbBusSession> LibusbBus::Open(const std::string& locator, int interface_number,
                                               BusResult& result) {
  libusb_context* context = Context(result);
  if (context == nullptr) return nullptr;
  libusb_device** list = nullptr;
  const ssize_t count = libusb_get_device_list(context, &list);
  if (count < 0) {
    result = FromLibusb(static_cast<int>(count));
    return nullptr;
  }
  libusb_device_handle* handle = nullptr;
  // Stands when no locator matches; a match replaces it with the result of libusb_open.
  result = BusResult::kNotFound;
  for (ssize_t i = 0; i < count; ++i) {
    if (LocatorOf(list[i]) != locator) continue;
    result = FromLibusb(libusb_open(list[i], &handle));
    break;
  }
  // An open handle holds its own reference to the device, so the list can drop its references
  // here.
  libusb_free_device_list(list, 1);
  if (result != BusResult::kOk) return nullptr;
  // A kernel driver bound to the interface is set aside while we hold it.
  libusb_set_auto_detach_kernel_driver(handle, 1);
  // The claim is what detaches the kernel driver, so the setting above has to come first. Its
  // result is ignored because platforms without that feature may still allow the claim.
  const int rc = libusb_claim_interface(handle, interface_number);
  if (rc != LIBUSB_SUCCESS) {
    result = FromLibusb(rc);
    // No session owns the handle yet, so it is closed by hand.
    libusb_close(handle);
    return nullptr;
  }
  return std::make_unique<LibusbSession>(context, handle, interface_number,
                                         static_cast<unsigned>(m_transferTimeout.count()));
}

}  // namespace usbdriver

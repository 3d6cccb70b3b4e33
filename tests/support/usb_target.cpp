/*
 * Replaces the USB driver's backends with a single USB/IP backend on loopback; the shorter
 * overload passes the driver's default timeout to the other.
 */
#include "usb_target.h"

#include <memory>
#include <string>
#include <vector>

#include "usbdriver/usb_driver_testing.h"
#include "usbdriver/usbip/usbip_backend.h"

void UseUsbIpServer(int port) {
  UseUsbIpServer(port, usbdriver::kDefaultTransferTimeout);
}

void UseUsbIpServer(int port, std::chrono::milliseconds transfer_timeout) {
  usbdriver::UseBackends({std::make_shared<usbdriver::UsbIpBackend>(
      std::vector<std::string>{"127.0.0.1:" + std::to_string(port)}, transfer_timeout)});
}

/*
 * Replaces the USB driver's backends with a single USB/IP one for one loopback address.
 */
#include "usb_target.h"

#include <memory>
#include <string>
#include <vector>

#include "usbdriver/usb_driver_testing.h"
#include "usbdriver/usbip/usbip_backend.h"

void UseUsbIpServer(int port) {
  usbdriver::UseBackends({std::make_shared<usbdriver::UsbIpBackend>(
      std::vector<std::string>{"127.0.0.1:" + std::to_string(port)})});
}

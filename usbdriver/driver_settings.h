#pragma once
// The driver's settings: the "Driver" group of the controller's settings file
// (~/.config/Orvane/Tavi2Ctrl.conf, read directly so that the driver needs no Qt), each value
// overridable from the environment.
//
//   Driver/UsbIpServers   TAVI_USBIP_SERVERS    host:port list, default "127.0.0.1:3240"
//   Driver/UsbVendorIds   TAVI_USB_VENDOR_IDS   vendor id list ("0x1209" hex, else decimal),
//                                               default 0x1209
//   Driver/TransferTimeout TAVI_USB_TRANSFER_TIMEOUT  milliseconds a pipe or control transfer
//                                               may wait for the recorder, default 5000
//                                               (100 to 600000; other values give the default)
//   (environment only)    TAVI_USB_BACKENDS     backends to use, default "usbip,libusb"
//
// Lists are comma-separated.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace usbdriver {

// How long a transfer waits for the recorder when the settings say nothing: well above the
// slowest answer of a real recorder (a status read or a data block comes within milliseconds;
// long work on the recorder is reported through status polls, not by holding a transfer).
inline constexpr std::chrono::milliseconds kDefaultTransferTimeout{5000};

struct DriverSettings {
  std::vector<std::string> m_usbipServers;
  std::vector<std::uint16_t> m_vendorIds;
  std::vector<std::string> m_backends;
  std::chrono::milliseconds m_transferTimeout = kDefaultTransferTimeout;

  // Reads the file and the environment now.
  static DriverSettings Load();

  // The parts of Load, for tests: `ini` is the settings file's text (may be empty).
  static DriverSettings FromText(const std::string& ini, const char* env_servers,
                                 const char* env_vendor_ids, const char* env_backends,
                                 const char* env_transfer_timeout = nullptr);
};

// Splits a comma-separated list, trimming blanks and dropping empty items.
std::vector<std::string> SplitList(const std::string& text);

// Milliseconds as the setting writes them; the default for anything else or out of range.
std::chrono::milliseconds ParseTransferTimeout(const std::string& text);

// "0x1209" or "4617"; false when it is not a 16-bit number.
bool ParseVendorId(const std::string& text, std::uint16_t& id);

}  // namespace usbdriver

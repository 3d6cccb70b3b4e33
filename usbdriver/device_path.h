#pragma once
// Device-interface paths of the driver:
//   device: \\?\<backend>#<locator>#{834a9640-93c9-11d4-82fe-00485464b062}
//   pipe:   <device path>\if000pipe002   (interface 0, pipe 2)
// e.g. \\?\usbip#127.0.0.1:3240#1-1#{834a9640-93c9-11d4-82fe-00485464b062}

#include <string>

namespace usbdriver {

struct ParsedPath {
  std::string device_path;  // the path without a pipe suffix
  std::string backend;
  std::string locator;
  int interface_number = -1;  // -1 for a device path
  int pipe_number = -1;
};

// The device path of a backend's device; empty when the locator is empty or holds a '\'.
std::string FormatDevicePath(const std::string& backend, const std::string& locator);

// Splits a device or pipe path; false when it is not one of the recorder's interface class.
bool ParseDevicePath(const std::string& path, ParsedPath& parsed);

// Case-insensitive comparison of interface class GUIDs in braces.
bool SameInterfaceClass(const std::string& a, const std::string& b);

}  // namespace usbdriver

#pragma once
// Device-interface paths of the driver:
//   device: \\?\<backend>#<locator>#{834a9640-93c9-11d4-82fe-00485464b062}
//   pipe:   <device path>\if000pipe002   (interface 0, pipe 2)
// e.g. \\?\usbip#127.0.0.1:3240#1-1#{834a9640-93c9-11d4-82fe-00485464b062}

#include <string>

namespace usbdriver {

struct ParsedPath {
  std::string m_devicePath;  // the path without a pipe suffix
  std::string m_backend;
  std::string m_locator;
  int m_interfaceNumber = -1;  // -1 for a device path
  int m_pipeNumber = -1;
};

// The device path of a backend's device; empty when the locator is empty or holds a '\'.
std::string FormatDevicePath(const std::string& backend, const std::string& locator);

// Splits a device or pipe path; false when it is not one of the recorder's interface class.
bool ParseDevicePath(const std::string& path, ParsedPath& parsed);

// Case-insensitive comparison of interface class GUIDs in braces.
bool SameInterfaceClass(const std::string& a, const std::string& b);

}  // namespace usbdriver

/*
 * Builds device paths from a backend name and a locator, and splits device or pipe paths back into
 * those parts. Parsing first strips a pipe suffix from the end, then checks the prefix and the
 * interface class around what remains. Both directions refuse a locator that is empty or holds a
 * backslash.
 */
#include "usbdriver/device_path.h"

#include <cctype>

#include "usbdriver/usb_driver.h"

namespace usbdriver {
namespace {

constexpr const char* kPrefix = "\\\\?\\";
// "\ifNNNpipeNNN"
constexpr std::size_t kPipeSuffixSize = 13;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The caller makes sure that three characters exist from `at` on; `value` is meaningful only when
// the result is true.
bool ThreeDigits(const std::string& s, std::size_t at, int& value) {
  value = 0;
  for (std::size_t i = at; i < at + 3; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

bool SameInterfaceClass(const std::string& a, const std::string& b) {
  return Lower(a) == Lower(b);
}

std::string FormatDevicePath(const std::string& backend, const std::string& locator) {
  if (locator.empty() || locator.find('\\') != std::string::npos) return {};
  return kPrefix + backend + "#" + locator + "#" + Lower(kRecorderInterfaceClass);
}

bool ParseDevicePath(const std::string& path, ParsedPath& parsed) {
  std::string device = path;
  parsed.m_interfaceNumber = -1;
  parsed.m_pipeNumber = -1;
  // The size test keeps the subtraction from wrapping around. Within the 13 characters the
  // interface digits start at 3, "pipe" at 6 and the pipe digits at 10.
  if (device.size() > kPipeSuffixSize) {
    const std::size_t at = device.size() - kPipeSuffixSize;
    int interface_number = 0;
    int pipe_number = 0;
    if (device.compare(at, 3, "\\if") == 0 && ThreeDigits(device, at + 3, interface_number) &&
        device.compare(at + 6, 4, "pipe") == 0 && ThreeDigits(device, at + 10, pipe_number)) {
      parsed.m_interfaceNumber = interface_number;
      parsed.m_pipeNumber = pipe_number;
      device.resize(at);
    }
  }
  const std::string prefix = kPrefix;
  if (device.compare(0, prefix.size(), prefix) != 0) return false;
  // Splitting at the first and the last '#' lets the locator contain '#' itself: `usb#a#b#{...}`
  // gives backend `usb` and locator `a#b`.
  const auto first = device.find('#', prefix.size());
  const auto last = device.rfind('#');
  if (first == std::string::npos || last == first) return false;
  if (!SameInterfaceClass(device.substr(last + 1), kRecorderInterfaceClass)) return false;
  parsed.m_backend = device.substr(prefix.size(), first - prefix.size());
  parsed.m_locator = device.substr(first + 1, last - first - 1);
  if (parsed.m_backend.empty() || parsed.m_locator.empty() ||
      parsed.m_locator.find('\\') != std::string::npos) {
    return false;
  }
  parsed.m_devicePath = device;
  return true;
}

}  // namespace usbdriver

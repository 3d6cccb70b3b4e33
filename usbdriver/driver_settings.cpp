/*
 * Builds the driver's settings in layers: a built-in default, then the settings file (not used for
 * the backends), then an environment variable, each replacing the one before it as a whole. Load
 * gathers the file's text and the variables and passes them to FromText, which itself touches
 * neither. Bad input raises no error: a malformed vendor id is dropped, and an unusable timeout
 * becomes the default.
 */
#include "usbdriver/driver_settings.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace usbdriver {
namespace {

constexpr const char* kDefaultServers = "127.0.0.1:3240";
constexpr const char* kDefaultVendorIds = "0x1209";
constexpr const char* kDefaultBackends = "usbip,libusb";
// The lower bound also keeps out 0, which libusb takes as waiting without limit.
constexpr long kShortestTransferTimeoutMs = 100;
constexpr long kLongestTransferTimeoutMs = 600000;

std::string Trim(const std::string& s) {
  const auto begin = s.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return {};
  const auto end = s.find_last_not_of(" \t\r\n");
  return s.substr(begin, end - begin + 1);
}

// A value as the settings file writes it: a quoted string loses its quotes.
std::string Unquote(std::string v) {
  v = Trim(v);
  // One outer pair goes and blanks inside it stay; a lone quote character is kept.
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  return v;
}

// The value of `key` in [group] of an INI text; empty when absent.
std::string IniValue(const std::string& ini, const std::string& group, const std::string& key,
                     bool& found) {
  std::istringstream in(ini);
  std::string line;
  bool in_group = false;
  // Tells a key with an empty value from a missing key: "UsbVendorIds=" yields an empty list,
  // while no such line yields the default.
  found = false;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[') {
      in_group = line == "[" + group + "]";
      continue;
    }
    if (!in_group) continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (Trim(line.substr(0, eq)) == key) {
      found = true;
      return Unquote(line.substr(eq + 1));
    }
  }
  return {};
}

std::string SettingsPath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  // A relative XDG_CONFIG_HOME is ignored and HOME used instead; without HOME the empty path makes
  // Load skip the file.
  if (config != nullptr && config[0] == '/') {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') return {};
    base = std::string(home) + "/.config";
  }
  return base + "/Orvane/Tavi2Ctrl.conf";
}

}  // namespace

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  std::string item;
  std::istringstream in(text);
  while (std::getline(in, item, ',')) {
    item = Unquote(item);
    if (!item.empty()) items.push_back(item);
  }
  return items;
}

bool ParseVendorId(const std::string& text, std::uint16_t& id) {
  const std::string t = Trim(text);
  if (t.empty()) return false;
  int base = 10;
  std::string digits = t;
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    digits = t.substr(2);
  }
  const char* allowed = base == 16 ? "0123456789abcdefABCDEF" : "0123456789";
  // Five digits at most keep strtol far from overflow; the range test below then rejects values
  // such as 65536 or 0x12345. A bare "0x" stays in base 10 and fails here on the 'x'.
  if (digits.empty() || digits.size() > 5 ||
      digits.find_first_not_of(allowed) != std::string::npos) {
    return false;
  }
  const long value = std::strtol(digits.c_str(), nullptr, base);
  if (value < 0 || value > 0xFFFF) return false;
  id = static_cast<std::uint16_t>(value);
  return true;
}

std::chrono::milliseconds ParseTransferTimeout(const std::string& text) {
  const std::string t = Trim(text);
  // Digits only, so a sign, a unit or a fraction ("5s") gives the default. The length cap keeps
  // strtol in range; the largest accepted value, 600000, has six digits.
  if (t.empty() || t.size() > 7 || t.find_first_not_of("0123456789") != std::string::npos) {
    return kDefaultTransferTimeout;
  }
  const long ms = std::strtol(t.c_str(), nullptr, 10);
  if (ms < kShortestTransferTimeoutMs || ms > kLongestTransferTimeoutMs) {
    return kDefaultTransferTimeout;
  }
  return std::chrono::milliseconds(ms);
}

DriverSettings DriverSettings::FromText(const std::string& ini, const char* env_servers,
                                        const char* env_vendor_ids, const char* env_backends,
                                        const char* env_transfer_timeout) {
  DriverSettings s;
  bool found = false;
  std::string servers = IniValue(ini, "Driver", "UsbIpServers", found);
  if (!found) servers = kDefaultServers;
  // A variable that is set but empty still counts and leaves no servers at all.
  if (env_servers != nullptr) servers = env_servers;
  s.m_usbipServers = SplitList(servers);

  std::string vendors = IniValue(ini, "Driver", "UsbVendorIds", found);
  if (!found) vendors = kDefaultVendorIds;
  if (env_vendor_ids != nullptr) vendors = env_vendor_ids;
  for (const auto& item : SplitList(vendors)) {
    std::uint16_t id = 0;
    if (ParseVendorId(item, id)) s.m_vendorIds.push_back(id);
  }

  s.m_backends = SplitList(env_backends != nullptr ? env_backends : kDefaultBackends);

  std::string timeout = IniValue(ini, "Driver", "TransferTimeout", found);
  // `found` is not needed here, as a missing key gives an empty text and so the default. A bad
  // environment value also gives the default, not the file's value.
  if (env_transfer_timeout != nullptr) timeout = env_transfer_timeout;
  s.m_transferTimeout = ParseTransferTimeout(timeout);
  return s;
}

DriverSettings DriverSettings::Load() {
  std::string ini;
  const std::string path = SettingsPath();
  if (!path.empty()) {
    std::ifstream file(path);
    if (file) {
      std::ostringstream text;
      text << file.rdbuf();
      ini = text.str();
    }
  }
  return FromText(ini, std::getenv("TAVI_USBIP_SERVERS"), std::getenv("TAVI_USB_VENDOR_IDS"),
                  std::getenv("TAVI_USB_BACKENDS"), std::getenv("TAVI_USB_TRANSFER_TIMEOUT"));
}

}  // namespace usbdriver

#include "usbaccess/device_table.h"

#include <cstring>

#include "usbdriver/usb_driver.h"

namespace lyxusb {

DeviceTable::DeviceTable() {
  for (auto& e : m_entries) {
    e.m_path[0] = '\0';
    e.m_handle.store(-1);
  }
}

DeviceTable::~DeviceTable() {
  for (int i = 0; i < kDeviceCount; ++i) Close(i);
}

int DeviceTable::Register(std::intptr_t handle, const std::string& path) {
  if (path.size() >= kDevicePathSize) return -1;
  std::lock_guard lock(m_mutex);
  for (int i = 0; i < kDeviceCount; ++i) {
    Entry& e = m_entries[i];
    if (e.m_handle.load() == -1) {
      std::memcpy(e.m_path, path.c_str(), path.size() + 1);
      e.m_handle.store(handle);
      return i;
    }
  }
  return -1;
}

void DeviceTable::Close(int device) {
  if (device < 0 || device >= kDeviceCount) return;
  std::lock_guard lock(m_mutex);
  Entry& e = m_entries[device];
  const std::intptr_t handle = e.m_handle.exchange(-1);
  if (handle != -1) usbdriver::Close(handle);
  e.m_path[0] = '\0';
}

std::intptr_t DeviceTable::Handle(int device) const {
  if (device < 0 || device >= kDeviceCount) return -1;
  return m_entries[device].m_handle.load();
}

bool DeviceTable::Path(int device, std::string& path) const {
  if (device < 0 || device >= kDeviceCount) return false;
  // The path is copied under the lock so that a concurrent close never tears it.
  std::lock_guard lock(m_mutex);
  const Entry& e = m_entries[device];
  if (e.m_handle.load() == -1) return false;
  path = e.m_path;
  return true;
}

DeviceTable& Devices() {
  // Built when the library is loaded, destroyed (closing what is open) when it is unloaded.
  static DeviceTable table;
  return table;
}

namespace {
// Forces the table's construction at load time rather than on first use.
[[maybe_unused]] const DeviceTable& g_loaded = Devices();
}  // namespace

}  // namespace lyxusb

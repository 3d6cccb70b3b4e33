#pragma once
// The library's process-wide table of open devices: 16 entries, each the device path it was
// opened under and its driver handle (-1 when free). Taking and freeing entries are serialised
// by the table's lock; a call that only uses an entry reads its handle without the lock.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace lyxusb {

inline constexpr int kDeviceCount = 16;
inline constexpr std::size_t kDevicePathSize = 260;

class DeviceTable final {
 public:
  // Sets every entry free (the library's load).
  DeviceTable();
  // Closes every entry in use (the library's unload).
  ~DeviceTable();
  DeviceTable(const DeviceTable&) = delete;
  DeviceTable& operator=(const DeviceTable&) = delete;

  // Takes the lowest free entry for `handle` and `path`; -1 when the table is full or the path
  // does not fit an entry.
  int Register(std::intptr_t handle, const std::string& path);
  // Closes the entry's handle and frees it; nothing when it is not in use.
  void Close(int device);
  // The entry's handle; -1 when `device` is out of range or free.
  std::intptr_t Handle(int device) const;
  // The entry's device path; false when it is not in use.
  bool Path(int device, std::string& path) const;

 private:
  struct Entry {
    char m_path[kDevicePathSize] = {};
    std::atomic<std::intptr_t> m_handle{-1};
  };

  mutable std::mutex m_mutex;  // guards taking and freeing entries, and the paths
  Entry m_entries[kDeviceCount];
};

// The one table of the process, alive from the library's load to its unload.
DeviceTable& Devices();

}  // namespace lyxusb

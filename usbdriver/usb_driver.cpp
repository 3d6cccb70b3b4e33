// The driver's entry points over one process-wide table of handles, the stand-in for the
// operating system's handle table: it maps each open handle to its device (shared by every
// handle on the same device path) and, for a pipe handle, to the pipe's endpoint.

#include "usbdriver/usb_driver.h"

#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "usbdriver/backend_registry.h"
#include "usbdriver/device_path.h"
#include "usbdriver/driver_error.h"
#include "usbdriver/ioctl_translation.h"
#include "usbdriver/usb_driver_testing.h"

namespace usbdriver {
namespace {

// Upper limit of the table's slots; once all are in use, Insert gives kInvalidHandle and Open
// fails with EMFILE.
constexpr std::size_t kMaxHandles = 4096;

// One slot of the table, also copied out by Find so that a call can work without the lock. The
// pipe fields count only while m_isPipe is true.
struct Entry {
  std::shared_ptr<UsbDevice> m_device;  // null when the slot is free
  bool m_isPipe = false;
  int m_pipeNumber = -1;
  Endpoint m_endpoint;
};

// Holds the open handles, the devices shared by path, the backends and the observer. Where both
// mutexes are needed, m_openMutex is taken first and m_mutex inside it. Methods hold m_mutex just
// for their own work and hand out copies, so transfers and backend calls run without it.
class HandleTable final {
 public:
  // Creates the configured backends on first use. The caller gets a copy of the list, so it can
  // list or open devices unlocked, and the backends stay alive even if UseBackends replaces them
  // meanwhile.
  std::vector<std::shared_ptr<UsbBackend>> Backends() {
    std::lock_guard lock(m_mutex);
    if (!m_backendsLoaded) {
      m_backends = CreateBackends(DriverSettings::Load());
      m_backendsLoaded = true;
    }
    return m_backends;
  }

  void UseBackends(std::vector<std::shared_ptr<UsbBackend>> backends, bool configured) {
    std::lock_guard lock(m_mutex);
    m_backends = std::move(backends);
    // With configured true the next Backends call loads the settings again and overwrites the
    // list; with false the given list stands, even when empty.
    m_backendsLoaded = !configured;
  }

  DriverObserver* Observer() {
    std::lock_guard lock(m_mutex);
    return m_observer;
  }

  void SetObserver(DriverObserver* observer) {
    std::lock_guard lock(m_mutex);
    m_observer = observer;
  }

  // The device already open on `device_path`, if it is still usable.
  std::shared_ptr<UsbDevice> SharedDevice(const std::string& device_path) {
    std::lock_guard lock(m_mutex);
    auto it = m_devices.find(device_path);
    if (it == m_devices.end()) return nullptr;
    auto device = it->second.lock();
    // A lost device is dropped from the map although handles may still hold it. They keep the old
    // object, while the next open of the path creates a new one.
    if (device == nullptr || device->IsGone()) {
      m_devices.erase(it);
      return nullptr;
    }
    return device;
  }

  void RememberDevice(const std::string& device_path, const std::shared_ptr<UsbDevice>& device) {
    std::lock_guard lock(m_mutex);
    // Forget paths whose devices have all been closed.
    for (auto it = m_devices.begin(); it != m_devices.end();) {
      it = it->second.expired() ? m_devices.erase(it) : std::next(it);
    }
    m_devices[device_path] = device;
  }

  // Takes the lowest free slot; the handle is its index plus 1, so 0 is never a handle. With slots
  // 0 and 2 in use the new handle is 2. Numbers of closed handles are thus given out again.
  Handle Insert(Entry entry) {
    std::lock_guard lock(m_mutex);
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
      if (m_entries[i].m_device == nullptr) {
        m_entries[i] = std::move(entry);
        return static_cast<Handle>(i + 1);
      }
    }
    // Reached only when no slot is free, so a full table accepts a new handle again after one
    // Close.
    if (m_entries.size() >= kMaxHandles) return kInvalidHandle;
    m_entries.push_back(std::move(entry));
    return static_cast<Handle>(m_entries.size());
  }

  // Copies the entry of an open handle (the device stays alive while the copy does).
  bool Find(Handle handle, Entry& entry) {
    std::lock_guard lock(m_mutex);
    if (handle < 1 || static_cast<std::size_t>(handle) > m_entries.size()) return false;
    const Entry& e = m_entries[static_cast<std::size_t>(handle - 1)];
    if (e.m_device == nullptr) return false;
    entry = e;
    return true;
  }

  // Frees the slot; the device closes when its last handle and pending call are gone.
  std::shared_ptr<UsbDevice> Remove(Handle handle) {
    std::lock_guard lock(m_mutex);
    if (handle < 1 || static_cast<std::size_t>(handle) > m_entries.size()) return nullptr;
    Entry& e = m_entries[static_cast<std::size_t>(handle - 1)];
    // A null device marks the slot as free, so a second Remove of the handle gives null. The
    // reference is handed to the caller so that a device losing its last one is destroyed after
    // the lock is released.
    return std::exchange(e.m_device, nullptr);
  }

  std::size_t Count() {
    std::lock_guard lock(m_mutex);
    std::size_t n = 0;
    for (const auto& e : m_entries) n += e.m_device != nullptr ? 1 : 0;
    return n;
  }

  // Serialises opens so that concurrent opens of one path share one device.
  std::mutex& OpenMutex() { return m_openMutex; }

 private:
  // Held by Open during the backend's open, which may be slow; lookups of existing handles need
  // only m_mutex and are not held up.
  std::mutex m_openMutex;
  std::mutex m_mutex;  // guards the members below
  std::vector<Entry> m_entries;
  // Keyed by device path without the pipe part. The pointers are weak, so this map keeps no device
  // open; only handles and running calls do.
  std::map<std::string, std::weak_ptr<UsbDevice>> m_devices;
  std::vector<std::shared_ptr<UsbBackend>> m_backends;
  bool m_backendsLoaded = false;
  DriverObserver* m_observer = nullptr;
};

// Never destroyed: handles and the connections behind them may outlive static destruction order.
HandleTable& Table() {
  static HandleTable* table = new HandleTable;
  return *table;
}

bool Fails(std::uint32_t code) {
  return code != 0;
}

// Records EBADF and gives false, so that a caller can return its result directly.
bool BadHandle(Handle handle) {
  char text[64];
  std::snprintf(text, sizeof text, "handle %ld is not open", static_cast<long>(handle));
  SetErrorDetail(EBADF, text);
  return false;
}

}  // namespace

bool EnumerateInterface(const char* interface_class, int index, std::string& path) {
  path.clear();
  if (interface_class == nullptr || !SameInterfaceClass(interface_class, kRecorderInterfaceClass)) {
    SetErrorDetail(ENOENT, "no devices of that interface class");
    return false;
  }
  if (index < 0) {
    SetErrorDetail(EINVAL, "negative interface index");
    return false;
  }
  // The devices present now, in backend order; listed afresh on every call.
  int n = 0;
  std::vector<std::string> locators;
  for (const auto& backend : Table().Backends()) {
    locators.clear();
    backend->ListDevices(locators);
    for (const auto& locator : locators) {
      const std::string device_path = FormatDevicePath(backend->Name(), locator);
      // A locator that forms no path is skipped without using up an index.
      if (device_path.empty()) continue;
      // Indexes run on across backends: if the first lists two devices, index 2 is the first
      // device of the second. A device that comes or goes between calls can shift them.
      if (n++ == index) {
        path = device_path;
        return true;
      }
    }
  }
  SetErrorDetail(ENOENT, "no recorder at interface index " + std::to_string(index));
  return false;
}

Handle Open(const char* path) {
  if (path == nullptr) {
    SetErrorDetail(EINVAL, "no path given");
    return kInvalidHandle;
  }
  HandleTable& table = Table();
  // The observer is called without the table's lock and before parsing, so it also sees paths that
  // fail to open.
  if (DriverObserver* observer = table.Observer()) observer->OnOpen(path);
  ParsedPath parsed;
  if (!ParseDevicePath(path, parsed)) {
    SetErrorDetail(ENOENT, std::string("not a recorder device path: ") + path);
    return kInvalidHandle;
  }
  // Rebuilt from backend and locator alone, so a device path and the paths of its pipes give the
  // same key and share one device.
  const std::string device_path = FormatDevicePath(parsed.m_backend, parsed.m_locator);

  std::shared_ptr<UsbDevice> device;
  {
    // Held from the lookup until the device is remembered. Otherwise two threads could both find
    // nothing and open the same device twice.
    std::lock_guard open_lock(table.OpenMutex());
    device = table.SharedDevice(device_path);
    if (device == nullptr) {
      std::shared_ptr<UsbBackend> backend;
      for (const auto& b : table.Backends()) {
        if (parsed.m_backend == b->Name()) backend = b;
      }
      if (backend == nullptr) {
        SetErrorDetail(ENOENT, "no USB backend \"" + parsed.m_backend + "\"");
        return kInvalidHandle;
      }
      device = backend->Open(parsed.m_locator);
      if (device == nullptr) return kInvalidHandle;  // the backend recorded why
      table.RememberDevice(device_path, device);
    }
  }

  Entry entry;
  entry.m_device = device;
  // A negative pipe number means a plain device path. On an early return below, a device opened
  // just now closes again, as no handle holds it.
  if (parsed.m_pipeNumber >= 0) {
    const InterfaceEndpoints* interface = device->Interface(parsed.m_interfaceNumber);
    // With three endpoints on the interface, pipes 0 to 2 exist and pipe 3 fails with ENOENT.
    if (interface == nullptr ||
        static_cast<std::size_t>(parsed.m_pipeNumber) >= interface->m_endpoints.size()) {
      char text[96];
      std::snprintf(text, sizeof text, "the device has no pipe %d on interface %d",
                    parsed.m_pipeNumber, parsed.m_interfaceNumber);
      SetErrorDetail(ENOENT, text);
      return kInvalidHandle;
    }
    entry.m_isPipe = true;
    entry.m_pipeNumber = parsed.m_pipeNumber;
    // The endpoint is copied into the entry, so later reads and writes need no lookup by
    // interface.
    entry.m_endpoint = interface->m_endpoints[static_cast<std::size_t>(parsed.m_pipeNumber)];
  }
  const Handle handle = table.Insert(std::move(entry));
  if (handle == kInvalidHandle) SetErrorDetail(EMFILE, "too many open driver handles");
  return handle;
}

bool IoControl(Handle handle, std::uint32_t code, const void* in, std::uint32_t in_length,
               void* out, std::uint32_t out_length, std::uint32_t* returned) {
  if (returned != nullptr) *returned = 0;
  HandleTable& table = Table();
  if (DriverObserver* observer = table.Observer()) {
    observer->OnIoControl(handle, code, in, in_length, out_length);
  }
  Entry entry;
  if (!table.Find(handle, entry)) return BadHandle(handle);
  std::uint32_t count = 0;
  // A device handle passes a null endpoint. The entry's copy keeps the device alive until the call
  // ends, even if another thread closes the handle.
  const std::uint32_t rc =
      TranslateIoControl(*entry.m_device, entry.m_isPipe ? &entry.m_endpoint : nullptr, code,
                         static_cast<const std::uint8_t*>(in), in_length, out, out_length, count);
  // Stored on failure as well, so the caller sees whatever count the translation had set.
  if (returned != nullptr) *returned = count;
  return !Fails(rc);
}

namespace {

// Shared path of Read and Write: checks the handle, its kind, the direction and the buffer, in
// that order, before anything reaches the device.
bool PipeTransfer(Handle pipe, void* buffer, std::uint32_t length, std::uint32_t* done, bool in) {
  if (done != nullptr) *done = 0;
  Entry entry;
  if (!Table().Find(pipe, entry)) return BadHandle(pipe);
  if (!entry.m_isPipe) {
    SetErrorDetail(EINVAL, "reads and writes need a pipe handle");
    return false;
  }
  // Address 0x81 has bit 7 set and is IN, so Read accepts it and Write fails with EINVAL.
  if (entry.m_endpoint.IsIn() != in) {
    char text[96];
    std::snprintf(text, sizeof text, "pipe %d is an %s endpoint", entry.m_pipeNumber,
                  entry.m_endpoint.IsIn() ? "IN" : "OUT");
    SetErrorDetail(EINVAL, text);
    return false;
  }
  // A null buffer is accepted for a transfer of length 0.
  if (length > 0 && buffer == nullptr) {
    SetErrorDetail(EINVAL, "transfer buffer missing");
    return false;
  }
  std::uint32_t count = 0;
  // Blocks without any table lock, so other handles go on working. Closing this handle meanwhile
  // does not cancel the transfer; the entry's copy holds the device until it returns.
  const std::uint32_t rc = entry.m_device->Transfer(entry.m_endpoint, buffer, length, count);
  if (done != nullptr) *done = count;
  return !Fails(rc);
}

}  // namespace

bool Read(Handle pipe, void* buffer, std::uint32_t length, std::uint32_t* done) {
  return PipeTransfer(pipe, buffer, length, done, true);
}

bool Write(Handle pipe, const void* buffer, std::uint32_t length, std::uint32_t* done) {
  // The backend only reads the buffer of an OUT transfer.
  return PipeTransfer(pipe, const_cast<void*>(buffer), length, done, false);
}

bool Close(Handle handle) {
  std::shared_ptr<UsbDevice> device = Table().Remove(handle);
  if (device == nullptr) return BadHandle(handle);
  // The device itself closes here if this was its last handle and no call is using it.
  return true;
}

// Affects later listings and opens only; handles already open keep their devices.
void UseBackends(std::vector<std::shared_ptr<UsbBackend>> backends) {
  Table().UseBackends(std::move(backends), false);
}

void UseConfiguredBackends() {
  Table().UseBackends({}, true);
}

// The table stores the bare pointer and does not own it, so the observer must outlive its use by
// calls on other threads; null turns observation off.
void SetObserver(DriverObserver* observer) {
  Table().SetObserver(observer);
}

// Device and pipe handles count alike: a device opened once with two of its pipes gives 3.
std::size_t OpenHandleCount() {
  return Table().Count();
}

}  // namespace usbdriver

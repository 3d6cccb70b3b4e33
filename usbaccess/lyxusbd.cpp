// The thirteen exports of the USB access library over the user-space driver.

#include "usbaccess/lyxusbd.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "byte_order.h"
#include "usbaccess/device_table.h"
#include "usbdriver/usb_driver.h"

namespace {

using lyxusb::Devices;

// Layout filled in by ControlRequest: function code at offset 0, flags at 4, request at 9, value
// at 10, index at 12; the multi-byte fields are little-endian.
constexpr std::uint32_t kControlHeaderSize = 16;
constexpr std::size_t kPipePathSize = 360;
constexpr std::uint32_t kShortTransferOk = 2;

// URB function codes of vendor and class requests, by recipient (device, interface, endpoint,
// other).
constexpr std::uint16_t kVendorFunction[4] = {0x0017, 0x0018, 0x0019, 0x0020};
constexpr std::uint16_t kClassFunction[4] = {0x001A, 0x001B, 0x001C, 0x001F};

// Serves both the class and the vendor export, which differ only in the `functions` table they
// pass. The request is cut to its low 8 bits, value and index to their low 16. The byte count the
// driver puts in `returned` is not handed on; the caller gets 1 or 0.
int ControlRequest(const std::uint16_t* functions, int device, int direction, int recipient,
                   int request, int value, int index, int length, void* buffer) {
  const std::intptr_t handle = Devices().Handle(device);
  if (handle == -1) return 0;
  // Only the low byte of the recipient counts, so 0x102 means 2 (endpoint); anything above 3 would
  // index past the four-entry function table.
  const unsigned to = static_cast<unsigned>(recipient) & 0xFF;
  if (to > 3) {
    usbdriver::SetLastError(EINVAL);
    return 0;
  }
  // The length is taken modulo 65536: 65536 becomes 0, a request without data, for which a null
  // buffer is accepted.
  const std::uint32_t data_length = static_cast<std::uint32_t>(length) & 0xFFFF;
  if (data_length > 0 && buffer == nullptr) {
    usbdriver::SetLastError(EINVAL);
    return 0;
  }
  // The reserved fields (offsets 2 and 14) are sent as zero.
  std::uint8_t header[kControlHeaderSize] = {};
  StoreLe16(header + 0, functions[to]);
  StoreLe32(header + 4, kShortTransferOk);
  header[8] = 0;
  header[9] = static_cast<std::uint8_t>(request);
  StoreLe16(header + 10, static_cast<std::uint16_t>(value));
  StoreLe16(header + 12, static_cast<std::uint16_t>(index));

  std::uint32_t returned = 0;
  if (direction != 0) {
    return usbdriver::IoControl(handle, usbdriver::kIoctlControlIn, header, kControlHeaderSize,
                                buffer, data_length, &returned)
               ? 1
               : 0;
  }
  // An outgoing request has a single input block, so the data is copied in right behind the
  // header: 8 bytes of data make a 24-byte message.
  std::vector<std::uint8_t> message(kControlHeaderSize + data_length);
  std::memcpy(message.data(), header, kControlHeaderSize);
  if (data_length > 0) std::memcpy(message.data() + kControlHeaderSize, buffer, data_length);
  return usbdriver::IoControl(handle, usbdriver::kIoctlControlOut, message.data(),
                              static_cast<std::uint32_t>(message.size()), nullptr, 0, &returned)
             ? 1
             : 0;
}

// Takes a driver handle rather than a table number, so LyxUsb_Open_PID can use it before the
// device is registered. Type 1 is the device descriptor, 2 the configuration descriptor.
bool ReadDescriptor(std::intptr_t handle, std::uint8_t type, void* buffer, std::uint32_t length) {
  const std::uint8_t request[4] = {type, 0, 0, 0};  // type, index 0, language id 0
  std::uint32_t returned = 0;
  return usbdriver::IoControl(handle, usbdriver::kIoctlGetDescriptor, request, sizeof request,
                              buffer, length, &returned);
}

}  // namespace

extern "C" {

// Tries the interfaces in enumeration order and returns the table number of the first one that
// matches and can be registered, or -1 when enumeration ends. Only the low 16 bits of `product_id`
// count, and 0 accepts any product.
LYXUSB_API int LyxUsb_Open_PID(int product_id) {
  const unsigned wanted = static_cast<unsigned>(product_id) & 0xFFFF;
  // The reason of the first failure on the way is what the caller most likely wants to see.
  std::uint32_t first_error = 0;
  std::string first_text;
  // Code and text are saved together and at once: ErrorText gives the detailed text only while the
  // code is still the thread's last error, which later attempts may replace.
  auto keep = [&] {
    if (first_error == 0) {
      first_error = usbdriver::LastError();
      first_text = usbdriver::ErrorText(first_error);
    }
  };
  for (int index = 0;; ++index) {
    std::string path;
    if (!usbdriver::EnumerateInterface(usbdriver::kRecorderInterfaceClass, index, path)) {
      if (first_error != 0) usbdriver::SetLastErrorText(first_error, first_text);
      return -1;
    }
    // An entry holds 259 characters; a longer path could not be used again for its pipes.
    if (path.size() >= lyxusb::kDevicePathSize) continue;
    const usbdriver::Handle handle = usbdriver::Open(path.c_str());
    if (handle == usbdriver::kInvalidHandle) {
      keep();
      continue;
    }
    std::uint8_t descriptor[18] = {};
    if (ReadDescriptor(handle, 1, descriptor, sizeof descriptor)) {
      const unsigned id_product = LoadLe16(descriptor + 10);
      if (wanted == 0 || id_product == wanted) {
        // On success the table owns the handle. The path length was checked above, so -1 means
        // that no entry is free, and the handle is closed below.
        const int device = Devices().Register(handle, path);
        if (device >= 0) return device;
      }
    } else {
      keep();
    }
    usbdriver::Close(handle);
  }
}

LYXUSB_API int LyxUsb_Open(void) {
  return LyxUsb_Open_PID(0);
}

LYXUSB_API void LyxUsb_Close(int device) {
  Devices().Close(device);
}

// The pipe gets a handle of its own, which the table does not track. Both numbers are cut to
// 0..255, so each prints as exactly three digits, the form ParseDevicePath expects.
LYXUSB_API LyxUsbHandle LyxUsb_OpenPipe(int device, int interface_number, int pipe_number) {
  std::string device_path;
  if (!Devices().Path(device, device_path)) return LYXUSB_INVALID_HANDLE;
  char path[kPipePathSize];
  const int n = std::snprintf(path, sizeof path, "%s\\if%03dpipe%03d", device_path.c_str(),
                              static_cast<unsigned>(interface_number) & 0xFF,
                              static_cast<unsigned>(pipe_number) & 0xFF);
  // A table path has at most 259 characters and the suffix 13, so 272 fit the 360-byte buffer; the
  // check keeps a cut-off path from being opened should those sizes change.
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof path) {
    usbdriver::SetLastError(ENAMETOOLONG);
    return LYXUSB_INVALID_HANDLE;
  }
  return usbdriver::Open(path);
}

LYXUSB_API int LyxUsb_ClassRequest(int device, int direction, int recipient, int request, int value,
                                   int index, int length, void* buffer) {
  return ControlRequest(kClassFunction, device, direction, recipient, request, value, index, length,
                        buffer);
}

LYXUSB_API int LyxUsb_VendorRequest(int device, int direction, int recipient, int request,
                                    int value, int index, int length, void* buffer) {
  return ControlRequest(kVendorFunction, device, direction, recipient, request, value, index,
                        length, buffer);
}

// Here 0 is the good result: the driver reports the device ready. 1 means the number names no open
// device, 2 that the driver call failed or reported not ready.
LYXUSB_API int LyxUsb_Check(int device) {
  const std::intptr_t handle = Devices().Handle(device);
  if (handle == -1) return 1;
  std::uint32_t ready = 0;
  std::uint32_t returned = 0;
  if (!usbdriver::IoControl(handle, usbdriver::kIoctlCheck, nullptr, 0, &ready, sizeof ready,
                            &returned)) {
    return 2;
  }
  return ready != 0 ? 0 : 2;
}

LYXUSB_API int LyxUsb_ResetPipe(LyxUsbHandle pipe) {
  std::uint32_t returned = 0;
  return usbdriver::IoControl(pipe, usbdriver::kIoctlResetPipe, nullptr, 0, nullptr, 0, &returned)
             ? 1
             : 0;
}

LYXUSB_API int LyxUsb_ResetDevice(int device) {
  const std::intptr_t handle = Devices().Handle(device);
  if (handle == -1) return 0;
  std::uint32_t returned = 0;
  return usbdriver::IoControl(handle, usbdriver::kIoctlResetDevice, nullptr, 0, nullptr, 0,
                              &returned)
             ? 1
             : 0;
}

LYXUSB_API int LyxUsb_GetDeviceDescriptor(int device, void* buffer18) {
  const std::intptr_t handle = Devices().Handle(device);
  if (handle == -1 || buffer18 == nullptr) return 0;
  return ReadDescriptor(handle, 1, buffer18, 18) ? 1 : 0;
}

LYXUSB_API int LyxUsb_GetConfigDescriptor(int device, void* buffer, int length) {
  const std::intptr_t handle = Devices().Handle(device);
  // A negative length is refused before the cast, which would turn -1 into 4294967295.
  if (handle == -1 || length < 0 || (length > 0 && buffer == nullptr)) return 0;
  return ReadDescriptor(handle, 2, buffer, static_cast<std::uint32_t>(length)) ? 1 : 0;
}

LYXUSB_API int LyxUsb_GetStatusEndpoint(int device, int endpoint, void* buffer2) {
  const std::intptr_t handle = Devices().Handle(device);
  if (handle == -1 || buffer2 == nullptr) return 0;
  std::uint8_t request[4];
  // Two 16-bit little-endian fields: endpoint 0x81 gives the bytes 02 00 81 00.
  StoreLe16(request, 2);  // recipient: endpoint
  StoreLe16(request + 2, static_cast<std::uint16_t>(endpoint));
  std::uint32_t returned = 0;
  return usbdriver::IoControl(handle, usbdriver::kIoctlGetStatus, request, sizeof request, buffer2,
                              2, &returned)
             ? 1
             : 0;
}

LYXUSB_API int LyxUsb_AbortPipe(LyxUsbHandle pipe) {
  std::uint32_t returned = 0;
  return usbdriver::IoControl(pipe, usbdriver::kIoctlAbortPipe, nullptr, 0, nullptr, 0, &returned)
             ? 1
             : 0;
}

}  // extern "C"

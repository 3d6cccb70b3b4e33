/*
 * Carries out driver I/O control codes as calls on a UsbDevice. TranslateIoControl checks the
 * buffers, fills a SetupPacket where a control request is needed, runs it and reports the byte
 * count; reset, clear-halt and abort go straight to the device's own methods. Input is checked
 * before the device is touched, so a malformed request causes no USB traffic. No state is kept
 * between calls.
 */
#include "usbdriver/ioctl_translation.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "byte_order.h"
#include "usbdriver/driver_error.h"
#include "usbdriver/usb_driver.h"

namespace usbdriver {
namespace {

constexpr std::uint8_t kDirIn = 0x80;
constexpr std::uint8_t kTypeStandard = 0x00;
constexpr std::uint8_t kTypeClass = 0x20;
constexpr std::uint8_t kTypeVendor = 0x40;

constexpr std::uint8_t kGetStatus = 0;
constexpr std::uint8_t kGetDescriptor = 6;
constexpr std::uint8_t kGetConfiguration = 8;

// The setup packet's length field has 16 bits, so no data stage can be longer.
constexpr std::uint32_t kMaxControlLength = 0xFFFF;

std::uint32_t Invalid(const char* what) {
  return SetErrorDetail(EINVAL, what);
}

// Returns 0 when there is a pipe. Callers must test the result before they use pipe->m_address.
std::uint32_t NeedPipe(std::uint32_t code, const Endpoint* pipe) {
  if (pipe != nullptr) return 0;
  char text[96];
  std::snprintf(text, sizeof text, "I/O control code 0x%06X needs a pipe handle", code);
  return SetErrorDetail(EINVAL, text);
}

}  // namespace

bool SetupFromControlHeader(const std::uint8_t* header, bool device_to_host, std::uint16_t length,
                            SetupPacket& setup) {
  // URB function code -> request type and recipient (device, interface, endpoint, other).
  struct Function {
    std::uint16_t m_code;
    std::uint8_t m_type;
    std::uint8_t m_recipient;
  };
  static constexpr Function kFunctions[] = {
      {0x0017, kTypeVendor, 0}, {0x0018, kTypeVendor, 1}, {0x0019, kTypeVendor, 2},
      {0x0020, kTypeVendor, 3}, {0x001A, kTypeClass, 0},  {0x001B, kTypeClass, 1},
      {0x001C, kTypeClass, 2},  {0x001F, kTypeClass, 3},
  };
  const std::uint16_t code = LoadLe16(header);
  for (const Function& f : kFunctions) {
    if (f.m_code != code) continue;
    // The three parts occupy separate bits and are simply combined. Function code 0x001B read from
    // the device gives 0x80 | 0x20 | 1 = 0xA1, a class request to an interface.
    setup.m_requestType =
        static_cast<std::uint8_t>((device_to_host ? kDirIn : 0) | f.m_type | f.m_recipient);
    // The caller must have checked that the header is complete. Direction and length come from the
    // arguments; the transfer flags and reserved bytes are not read. An unknown function code
    // leaves setup untouched.
    setup.m_request = header[9];
    setup.m_value = LoadLe16(header + 10);
    setup.m_index = LoadLe16(header + 12);
    setup.m_length = length;
    return true;
  }
  return false;
}

std::uint32_t TranslateIoControl(UsbDevice& device, const Endpoint* pipe, std::uint32_t code,
                                 const std::uint8_t* in, std::uint32_t in_length, void* out,
                                 std::uint32_t out_length, std::uint32_t& returned) {
  // Cleared first, so every early return reports zero bytes.
  returned = 0;
  if (in_length > 0 && in == nullptr) return Invalid("input buffer missing");
  if (out_length > 0 && out == nullptr) return Invalid("output buffer missing");
  SetupPacket setup;
  std::uint32_t done = 0;
  std::uint32_t rc = 0;
  switch (code) {
    case kIoctlResetDevice:
      return device.ResetDevice();

    case kIoctlResetPipe:
      if ((rc = NeedPipe(code, pipe)) != 0) return rc;
      return device.ClearHalt(pipe->m_address);

    case kIoctlAbortPipe:
      if ((rc = NeedPipe(code, pipe)) != 0) return rc;
      return device.Abort(pipe->m_address);

    case kIoctlControlIn:
      if (in_length < kControlHeaderSize) return Invalid("control header shorter than 16 bytes");
      // Has to come before the cast to 16 bits, which would turn 65536 into a request for 0 bytes.
      if (out_length > kMaxControlLength) return Invalid("control data stage above 65535 bytes");
      if (!SetupFromControlHeader(in, true, static_cast<std::uint16_t>(out_length), setup)) {
        return Invalid("unknown URB function code in the control header");
      }
      rc = device.Control(setup, out, done);
      // Copied whatever rc is, so bytes the device reports along with an error still reach the
      // caller.
      returned = done;
      return rc;

    case kIoctlControlOut: {
      if (in_length < kControlHeaderSize) return Invalid("control header shorter than 16 bytes");
      // The size check above keeps this subtraction from wrapping. An input of 20 bytes leaves a
      // data stage of 4. Since nothing is written to the output buffer, returned stays 0.
      const std::uint32_t data_length = in_length - kControlHeaderSize;
      if (data_length > kMaxControlLength) return Invalid("control data stage above 65535 bytes");
      if (!SetupFromControlHeader(in, false, static_cast<std::uint16_t>(data_length), setup)) {
        return Invalid("unknown URB function code in the control header");
      }
      // The backend only reads the data stage of a host-to-device request.
      return device.Control(setup, const_cast<std::uint8_t*>(in) + kControlHeaderSize, done);
    }

    case kIoctlGetDescriptor:
      if (in_length < 4) return Invalid("descriptor request shorter than 4 bytes");
      setup.m_requestType = kDirIn | kTypeStandard;
      setup.m_request = kGetDescriptor;
      // Reading the two bytes big-endian puts the type in the high byte, where the request wants
      // it. Input 02 00 09 04 becomes value 0x0200 and index 0x0409.
      setup.m_value = LoadBe16(in);  // descriptor type, then index
      setup.m_index = LoadLe16(in + 2);
      // No descriptor is longer than wLength can ask for: a larger buffer is simply not filled.
      setup.m_length = static_cast<std::uint16_t>(std::min(out_length, kMaxControlLength));
      rc = device.Control(setup, out, done);
      returned = done;
      return rc;

    case kIoctlCheck: {
      if (out_length < 4) return Invalid("check needs a 4-byte output");
      std::uint8_t configuration = 0;
      setup.m_requestType = kDirIn | kTypeStandard;
      setup.m_request = kGetConfiguration;
      setup.m_length = 1;
      rc = device.Control(setup, &configuration, done);
      if (rc != 0) return rc;
      // The device answers with one byte, widened here to the 32 bits the caller expects. An
      // answer without that byte counts as 0, not ready.
      const std::uint32_t ready = done == 1 ? configuration : 0;
      // memcpy works for any alignment of the caller's buffer.
      std::memcpy(out, &ready, 4);
      returned = 4;
      return 0;
    }

    case kIoctlGetStatus: {
      if (in_length < 4) return Invalid("status request shorter than 4 bytes");
      if (out_length < 2) return Invalid("status needs a 2-byte output");
      const std::uint16_t recipient = LoadLe16(in);
      // The recipient is combined into the request type, so a larger number could spill into the
      // type bits: 0x20 would make it a class request. Recipient 2 with index 0x81 gives request
      // type 0x82, the status of endpoint 0x81.
      if (recipient > 3) return Invalid("status recipient out of range");
      setup.m_requestType = static_cast<std::uint8_t>(kDirIn | kTypeStandard | recipient);
      setup.m_request = kGetStatus;
      setup.m_index = LoadLe16(in + 2);
      setup.m_length = 2;
      rc = device.Control(setup, out, done);
      returned = done;
      return rc;
    }

    default: {
      char text[64];
      std::snprintf(text, sizeof text, "unknown I/O control code 0x%06X", code);
      // ENOTTY is the customary errno for an unknown I/O control code and sets this case apart
      // from the EINVAL of a malformed request.
      return SetErrorDetail(ENOTTY, text);
    }
  }
}

}  // namespace usbdriver

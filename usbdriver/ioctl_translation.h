#pragma once
// The I/O control codes of the recorder's driver, translated into standard USB requests:
//
//   0x220004 reset device       port reset of the device
//   0x220008 reset pipe         CLEAR_FEATURE(ENDPOINT_HALT) on the pipe's endpoint
//   0x22000C control in         vendor/class request, device to host, from the 16-byte header
//   0x220010 control out        the same, host to device; the data stage follows the header
//   0x220014 get descriptor     GET_DESCRIPTOR: input type, index, 16-bit language id
//   0x220018 check              GET_CONFIGURATION, answered as a 32-bit value (nonzero = ready)
//   0x22001C get status         GET_STATUS: input 16-bit recipient, 16-bit index; 2 bytes out
//   0x220020 abort pipe         cancels the transfers pending on the pipe
//
// Control header (16 bytes, little-endian): URB function code (2), reserved (2), transfer flags
// (4), request-type reserved bits (1), request (1), value (2), index (2), reserved (2). The
// function code gives the request type and recipient (0x17..0x19, 0x20 vendor; 0x1A..0x1C, 0x1F
// class, for device, interface, endpoint, other).

#include <cstdint>

#include "usbdriver/usb_backend.h"

namespace usbdriver {

inline constexpr std::uint32_t kControlHeaderSize = 16;

// Builds the setup packet of a control header; false for an unknown function code.
bool SetupFromControlHeader(const std::uint8_t* header, bool device_to_host, std::uint16_t length,
                            SetupPacket& setup);

// Runs one I/O control request on `device`; `pipe` is the endpoint of a pipe handle, null for a
// device handle. Returns 0 or an errno-style code (detail recorded).
std::uint32_t TranslateIoControl(UsbDevice& device, const Endpoint* pipe, std::uint32_t code,
                                 const std::uint8_t* in, std::uint32_t in_length, void* out,
                                 std::uint32_t out_length, std::uint32_t& returned);

}  // namespace usbdriver

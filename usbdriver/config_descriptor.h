#pragma once
// Reading a device's configuration descriptor: the interfaces (alternate setting 0) and their
// endpoints in descriptor order, which is the order of the driver's pipes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "usbdriver/usb_backend.h"

namespace usbdriver {

inline constexpr std::size_t kConfigHeaderSize = 9;

// wTotalLength of a configuration descriptor header; 0 when `data` is not one.
std::uint16_t ConfigTotalLength(const std::uint8_t* data, std::size_t length);

// Parses a whole configuration descriptor; false with `error` set when a descriptor's length
// runs past the data or is too small for its type.
bool ParseConfigDescriptor(const std::uint8_t* data, std::size_t length,
                           std::vector<InterfaceEndpoints>& interfaces, std::string& error);

}  // namespace usbdriver

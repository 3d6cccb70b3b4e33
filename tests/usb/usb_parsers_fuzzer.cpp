// Outside bytes through the USB parsers: USB/IP message headers and device records, and
// configuration descriptors. None may crash or read past its input.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "usbdriver/config_descriptor.h"
#include "usbdriver/usbip/usbip_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string error;
  if (size >= usbip::kUrbHeaderSize) {
    usbip::UrbHeader header;
    if (usbip::DecodeUrbHeader(std::span<const std::uint8_t, usbip::kUrbHeaderSize>(data, 48),
                               header, error)) {
      std::uint8_t again[usbip::kUrbHeaderSize];
      usbip::EncodeUrbHeader(header, usbip::UrbHeaderBytes(again, 48));
    }
  }
  if (size >= usbip::kDeviceRecordSize) {
    usbip::DeviceRecord record;
    if (usbip::DecodeDeviceRecord(
            std::span<const std::uint8_t, usbip::kDeviceRecordSize>(data, usbip::kDeviceRecordSize),
            record, error)) {
      (void)usbip::IsValidBusId(record.m_busid);
    }
  }
  if (size >= usbip::kOpHeaderSize) {
    usbip::OpHeader op;
    (void)usbip::DecodeOpHeader(std::span<const std::uint8_t, usbip::kOpHeaderSize>(data, 8), op,
                                error);
  }
  // A copy of exactly `size` bytes so that the sanitizer sees any read past the end.
  std::vector<std::uint8_t> bytes(data, data + size);
  std::vector<usbdriver::InterfaceEndpoints> interfaces;
  (void)usbdriver::ParseConfigDescriptor(bytes.data(), bytes.size(), interfaces, error);
  return 0;
}
